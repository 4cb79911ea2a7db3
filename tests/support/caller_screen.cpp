// The caller's terminal on libvterm: code page 437 in, rows and PC
// attributes out.
#include "support/caller_screen.h"

#include "platform/cp437.h"

#include <cstdio>
#include <cstring>

#if HAVE_VTERM
#include <vterm.h>
#endif

namespace test_support {

namespace {

using platform::append_utf8;

// The code page 437 byte of a Unicode character, '?' when it has none.
uint8_t unicode_to_cp437(uint32_t c) {
    // libvterm gives an empty cell as character 0; a blank in its place keeps the columns of a row
    // aligned.
    if (c == 0) return ' ';
    if (c < 0x80) return uint8_t(c);
    int b = platform::cp437_for_glyph(c);
    return b >= 0x80 ? uint8_t(b) : uint8_t('?');
}

// ANSI colour numbers in PC order (red is 1 in ANSI, 4 on the PC).
constexpr uint8_t ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

char32_t cp437_to_unicode(uint8_t byte) { return byte < 0x80 ? char32_t(byte) : platform::cp437_glyphs[byte]; }

std::string cp437_to_utf8(std::string_view text) {
    std::string out;
    for (char c : text) append_utf8(out, cp437_to_unicode(uint8_t(c)));
    return out;
}

#if HAVE_VTERM

bool CallerScreen::available() { return true; }

CallerScreen::CallerScreen(int rows, int columns, CallerCharset charset)
    : rows_(rows), columns_(columns), charset_(charset) {
    vt_ = vterm_new(rows, columns);
    // UTF-8 for both charsets, because feed() turns code page 437 into UTF-8 before it writes.
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
}

// screen_ belongs to vt_ and goes with it, so it is not freed on its own.
CallerScreen::~CallerScreen() { vterm_free(vt_); }

void CallerScreen::feed(std::string_view bytes) {
    if (charset_ == CallerCharset::utf8) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        vterm_screen_flush_damage(screen_);
        return;
    }
    // Each byte is converted without regard to its neighbours, so the stream may be split between
    // calls anywhere, even inside an escape sequence, which libvterm carries over to the next
    // write.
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

std::string CallerScreen::take_answers() {
    std::string out;
    char buf[256];
    // Reading also removes the answer from libvterm, so a later call returns only newer ones; the
    // loop collects answers longer than buf.
    std::size_t n;
    while ((n = vterm_output_read(vt_, buf, sizeof buf)) > 0) out.append(buf, n);
    return out;
}

CallerCell CallerScreen::cell(int x, int y) const {
    CallerCell out;
    // A place off the screen reads as a blank with attribute 0x07, so text() running past the edge
    // is padded, not cut.
    if (x < 1 || x > columns_ || y < 1 || y > rows_) return out;
    VTermScreenCell c;
    std::memset(&c, 0, sizeof c);
    // libvterm counts from 0 and takes the row first: cell(5, 2) reads row 1, column 4.
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
    out.ch = unicode_to_cp437(c.chars[0]);
    uint8_t fg = 7, bg = 0;
    // Default and RGB colours keep grey on black. The mask folds indexes 8 to 15 onto the base
    // eight, so intensity comes from bold alone.
    if (VTERM_COLOR_IS_INDEXED(&c.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) fg = ansi_to_pc[c.fg.indexed.idx & 7];
    if (VTERM_COLOR_IS_INDEXED(&c.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) bg = ansi_to_pc[c.bg.indexed.idx & 7];
    // Blinking bold ANSI yellow (3, PC 6) on blue (4, PC 1) gives 0x80 | 0x10 | 0x08 | 0x06 =
    // 0x9E.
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

// In this build fed bytes are dropped and cells stay blank, so a test has to ask here before it
// compares screens.
bool CallerScreen::available() { return false; }
CallerScreen::CallerScreen(int rows, int columns, CallerCharset charset)
    : rows_(rows), columns_(columns), charset_(charset) {}
CallerScreen::~CallerScreen() = default;
void CallerScreen::feed(std::string_view) {}
std::string CallerScreen::take_answers() { return {}; }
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
