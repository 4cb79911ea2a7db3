// The caller's terminal on libvterm: code page 437 in, rows and PC
// attributes out.
#include "support/caller_screen.h"

#include <cstdio>
#include <cstring>

#if HAVE_VTERM
#include <vterm.h>
#endif

namespace test_support {

namespace {

// Unicode for code page 437 bytes 80h to FFh; below 80h the bytes are ASCII.
constexpr char16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The code page 437 byte of a Unicode character, '?' when it has none.
uint8_t unicode_to_cp437(uint32_t c) {
    if (c == 0) return ' ';
    if (c < 0x80) return uint8_t(c);
    for (int i = 0; i < 128; ++i)
        if (cp437_high[i] == c) return uint8_t(0x80 + i);
    return '?';
}

// ANSI colour numbers in PC order (red is 1 in ANSI, 4 on the PC).
constexpr uint8_t ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

char32_t cp437_to_unicode(uint8_t byte) { return byte < 0x80 ? char32_t(byte) : char32_t(cp437_high[byte - 0x80]); }

std::string cp437_to_utf8(std::string_view text) {
    std::string out;
    for (char c : text) append_utf8(out, cp437_to_unicode(uint8_t(c)));
    return out;
}

#if HAVE_VTERM

bool CallerScreen::available() { return true; }

CallerScreen::CallerScreen(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
}

CallerScreen::~CallerScreen() { vterm_free(vt_); }

void CallerScreen::feed(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size() * 2);
    for (char c : bytes) {
        uint8_t b = uint8_t(c);
        if (b < 0x80)
            utf8 += c;  // ASCII and the control bytes as they are
        else
            append_utf8(utf8, cp437_to_unicode(b));
    }
    vterm_input_write(vt_, utf8.data(), utf8.size());
    vterm_screen_flush_damage(screen_);
}

CallerCell CallerScreen::cell(int x, int y) const {
    CallerCell out;
    if (x < 1 || x > columns_ || y < 1 || y > rows_) return out;
    VTermScreenCell c;
    std::memset(&c, 0, sizeof c);
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
    out.ch = unicode_to_cp437(c.chars[0]);
    uint8_t fg = 7, bg = 0;
    if (VTERM_COLOR_IS_INDEXED(&c.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) fg = ansi_to_pc[c.fg.indexed.idx & 7];
    if (VTERM_COLOR_IS_INDEXED(&c.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) bg = ansi_to_pc[c.bg.indexed.idx & 7];
    out.attr = uint8_t((c.attrs.blink ? 0x80 : 0) | (bg << 4) | (c.attrs.bold ? 0x08 : 0) | fg);
    return out;
}

int CallerScreen::cursor_x() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

int CallerScreen::cursor_y() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

#else

bool CallerScreen::available() { return false; }
CallerScreen::CallerScreen(int rows, int columns) : rows_(rows), columns_(columns) {}
CallerScreen::~CallerScreen() = default;
void CallerScreen::feed(std::string_view) {}
CallerCell CallerScreen::cell(int, int) const { return CallerCell{}; }
int CallerScreen::cursor_x() const { return 1; }
int CallerScreen::cursor_y() const { return 1; }

#endif

std::string CallerScreen::row(int y) const { return text(1, y, columns_); }

std::string CallerScreen::text(int x, int y, int count) const {
    std::string out;
    for (int i = 0; i < count; ++i) out += char(cell(x + i, y).ch);
    return out;
}

std::string CallerScreen::dump() const {
    std::string out;
    for (int y = 1; y <= rows_; ++y) {
        char number[16];
        std::snprintf(number, sizeof number, "%2d|", y);
        out += number;
        out += cp437_to_utf8(row(y));
        out += "|\n";
    }
    return out;
}

}  // namespace test_support
