// The sysop's screen: standard output as a local ANSI terminal, the screen
// geometry above the status area, and the console operations the status
// line, the sysop keyboard and the more prompt use.
#include "runtime/local_screen.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/text_files.h"
#include "platform/key_path.h"

namespace {

constexpr uint8_t esc = 27;

TextFile g_standard_output;

// Empties standard output's buffer into the local ANSI driver: the buffer
// routine when a long write fills it, and the flush at a statement's end.
int stdout_empty(TextFile& f) {
    local_ansi_driver(std::string_view(reinterpret_cast<const char*>(f.buffer), f.buf_pos));
    f.buf_pos = 0;
    return 0;
}

// Makes standard output an open output file whose buffer goes to the driver.
void install_stdout_driver(TextFile& f) {
    f.mode = TextMode::output;
    f.handle = 1;
    f.buf_pos = 0;
    f.buf_end = 0;
    f.inout_proc = stdout_empty;
    f.flush_proc = stdout_empty;
    f.io_result = 0;
}

// The cursor move of console_goto without the console's flush (the driver
// flushes once at the end of its write).
void goto_within(int x, int y) {
    if (x < 1) x = 1;
    if (y < 1) y = 1;
    platform::console().goto_xy(x, y);
}

// Parameter i of the sequence (1..10), as the sequence left it.
uint8_t param(int i) { return local_screen().params[i]; }

// Takes the number being read as the next parameter, at most 255.
void store_number() {
    LocalScreenState& s = local_screen();
    s.param_count = uint8_t(s.param_count + 1);
    if (s.digits_seen) s.params[s.param_count] = s.number > 255 ? 255 : uint8_t(s.number);
    s.digits_seen = false;
    s.number = 0;
}

// The "m" command: colours, intensity and blink over parameters 1 to count.
void set_attributes() {
    LocalScreenState& s = local_screen();
    if (s.param_count == 0) return;  // ESC [ m changes nothing
    platform::Console& con = platform::console();
    uint8_t fg = s.foreground, bg = s.background;
    bool bold = (con.text_attr() & 0x08) != 0;
    bool blink = (con.text_attr() & 0x80) != 0;
    for (int i = 1; i <= s.param_count; ++i) {
        uint8_t v = s.params[i];
        if (v == 0) {
            fg = 7;
            bg = 0;
            bold = false;
            blink = false;
        } else if (v == 1) {
            bold = true;
        } else if (v == 5) {
            blink = true;
        } else if (v >= 30 && v <= 37) {
            fg = ansi_colour_map[v - 30];
        } else if (v >= 40 && v <= 47) {
            bg = ansi_colour_map[v - 40];
        }
    }
    if (con.video_mode() == 7) {  // monochrome: no colour backgrounds
        if (bg < fg) {
            bg = 0;
        } else if (bg != 0) {
            fg = 7;
            bg = 0;
        }
    }
    s.foreground = fg;
    s.background = bg;
    con.set_text_attr(uint8_t(fg + 16 * bg + (bold ? 8 : 0) + (blink ? 128 : 0)));
}

// Carries out the command letter that ends a sequence.
void run_command(uint8_t letter) {
    LocalScreenState& s = local_screen();
    platform::Console& con = platform::console();
    const int x = con.where_x(), y = con.where_y();
    switch (letter) {
        case 'A': goto_within(x, y - param(1)); s.cursor_moved = true; break;
        case 'B': goto_within(x, y + param(1)); s.cursor_moved = true; break;
        case 'C': goto_within(x + param(1), y); s.cursor_moved = true; break;
        case 'D': goto_within(x - param(1), y); s.cursor_moved = true; break;
        case 'H':
        case 'f': goto_within(param(2), param(1)); s.cursor_moved = true; break;
        case 'J': con.clear_window(); break;
        case 'K': con.clear_eol(); break;
        case 'm': set_attributes(); break;
        case 's': s.saved_x = uint8_t(x); s.saved_y = uint8_t(y); break;
        case 'u': goto_within(s.saved_x, s.saved_y); s.cursor_moved = true; break;
        default: break;  // any other letter ends the sequence with no action
    }
}

// True for the letters that end a sequence.
bool is_letter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

}  // namespace

// The unit's initialisation: BIOS or direct video, the colours, the screen
// height, the full window and standard output's driver.
void init_local_screen() {
    LocalScreenState& s = local_screen();
    platform::Console& con = platform::console();
    platform::Environment& env = platform::env();
    auto pcb = env.get("PCB");
    auto ovcrt = env.get("OVCRT");
    if ((pcb && pcb->find("/BIO") != std::string_view::npos) || (ovcrt && !ovcrt->empty())) {
        s.direct_video = false;
    }
    con.set_direct_video(s.direct_video);
    s.foreground = con.text_attr() & 0x07;
    s.background = (con.text_attr() >> 4) & 0x07;
    if (s.direct_video && con.ega_vga_active()) {
        uint8_t dl = uint8_t(s.text_rows + 1);
        con.query_font_rows(dl);
        s.text_rows = uint8_t(dl - 1);
    }
    full_window();
    install_stdout_driver(g_standard_output);
}

// Carries out the bytes of one write to standard output: plain text to the
// console in one piece per run, escape sequences done here, and a sequence
// cut by the end of the write carried on at the next.
void local_ansi_driver(std::string_view bytes) {
    if (bytes.empty()) return;
    LocalScreenState& s = local_screen();
    platform::Console& con = platform::console();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (!s.in_sequence) {
            const auto* e = static_cast<const uint8_t*>(std::memchr(p, esc, size_t(end - p)));
            if (e == nullptr) {
                con.write(std::string_view(reinterpret_cast<const char*>(p), size_t(end - p)));
                break;
            }
            if (e > p) con.write(std::string_view(reinterpret_cast<const char*>(p), size_t(e - p)));
            for (int i = 1; i <= 10; ++i) s.params[i] = 1;
            s.param_count = 0;
            s.number = 0;
            s.digits_seen = false;
            s.in_sequence = true;
            s.introducer_pending = true;
            p = e + 1;
            continue;
        }
        if (s.introducer_pending) {  // the byte after ESC is not looked at
            s.introducer_pending = false;
            ++p;
            continue;
        }
        uint8_t b = *p++;
        if (b >= '0' && b <= '9') {
            s.number = uint16_t(s.number * 10 + (b - '0'));
            s.digits_seen = true;
        } else if (b == ';') {
            if (s.param_count < 10) store_number();
        } else if (is_letter(b)) {
            if (s.param_count < 10 && s.digits_seen) store_number();
            s.in_sequence = false;
            run_command(b);
        }
    }
    con.flush();
}

// Standard output, whose bytes the local ANSI driver carries out.
TextFile& standard_output() { return g_standard_output; }

namespace {

// Puts text into standard output's buffer, emptying it whenever it fills.
void stdout_put(TextFile& f, std::string_view text) {
    while (!text.empty()) {
        size_t room = size_t(f.buf_size - f.buf_pos);
        size_t n = text.size() < room ? text.size() : room;
        std::memcpy(f.buffer + f.buf_pos, text.data(), n);
        f.buf_pos = uint16_t(f.buf_pos + n);
        text.remove_prefix(n);
        if (f.buf_pos >= f.buf_size) f.inout_proc(f);
    }
}

// Standard output ready for a write statement: a re-open that left other
// routines in place gets the driver back.
TextFile& stdout_ready() {
    TextFile& f = g_standard_output;
    if (f.inout_proc != stdout_empty || f.flush_proc != stdout_empty) install_stdout_driver(f);
    return f;
}

}  // namespace

// One write statement to standard output: the driver gets the bytes when the
// statement ends, and earlier whenever the buffer fills.
void stdout_write(std::string_view text) {
    TextFile& f = stdout_ready();
    stdout_put(f, text);
    f.flush_proc(f);
}

// One write statement of the text and a line end (CR LF).
void stdout_writeln(std::string_view text) {
    TextFile& f = stdout_ready();
    stdout_put(f, text);
    stdout_put(f, "\r\n");
    f.flush_proc(f);
}

// The text window in absolute coordinates; an impossible one is ignored.
void console_window(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    platform::console().window(x1, y1, x2, y2);
    platform::console().flush();
}

// The whole screen, status area included.
void full_window() { console_window(1, 1, 80, uint8_t(local_screen().text_rows + 2)); }

// The top rows of the screen as the window.
void text_window(uint8_t rows) { console_window(1, 1, 80, rows); }

// The cursor to column x, row y of the window: values below 1 count as 1,
// and a place outside the window leaves the cursor where it is.
void console_goto(int16_t x, int16_t y) {
    goto_within(x, y);
    platform::console().flush();
}

// The cursor's column inside the window.
uint8_t console_x() { return uint8_t(platform::console().where_x()); }

// The cursor's row inside the window.
uint8_t console_y() { return uint8_t(platform::console().where_y()); }

// Clears the window in the current attribute and homes the cursor.
void console_clear() {
    platform::console().clear_window();
    platform::console().flush();
}

// Clears from the cursor to the window's right edge.
void console_clear_eol() {
    platform::console().clear_eol();
    platform::console().flush();
}

// The BIOS cursor at absolute column x, row y.
void set_hardware_cursor(uint8_t x, uint8_t y) {
    platform::console().set_hardware_cursor(x, y);
    platform::console().flush();
}

// Parks the cursor on the row below the last screen row.
void hide_cursor() { set_hardware_cursor(1, uint8_t(local_screen().text_rows + 3)); }

// Bright white on black.
void colour_normal() { platform::console().set_text_attr(0x0F); }

// Black on light grey.
void colour_reverse() { platform::console().set_text_attr(0x70); }

// Blinking black on light grey.
void colour_blink_reverse() { platform::console().set_text_attr(0xF0); }

// Remembers the attribute byte.
void save_attribute() { local_screen().saved_attribute = platform::console().text_attr(); }

// Puts back the remembered attribute byte.
void restore_attribute() { platform::console().set_text_attr(local_screen().saved_attribute); }

// True when a key waits at the local keyboard.
KEY_PATH bool console_key_waiting() { return platform::console().key_pressed(); }

// One local key; an extended key gives 0 first and its scan code next.
uint8_t console_read_key() { return platform::console().read_key(); }
