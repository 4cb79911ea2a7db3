// The host's console: the cell buffer drawn on the terminal with ncursesw
// (code page 437 shown as Unicode, PC attributes as colour pairs) and the
// terminal's keys turned into PC key codes.  Without a terminal on standard
// output the console is the cell buffer alone.
#include "platform/host_console.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cell_screen.h"
#include "platform/cp437.h"
#include "platform/host_lines.h"
#include "platform/host_wait.h"

namespace platform::host {

namespace {


// PC colour number (0..7) to the terminal's colour number.
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Terminal key codes to the PC scan codes of extended keys.
struct ExtendedKey {
    int curses_key;
    uint8_t scan_code;
};
// F1 to F10 are 3Bh to 44h; Shift-F1 to Shift-F10 (54h to 5Dh) are found
// apart, since terminals number them differently (shift_f_first).
constexpr ExtendedKey extended_keys[] = {
    {KEY_F(1), 0x3B},  {KEY_F(2), 0x3C},  {KEY_F(3), 0x3D},  {KEY_F(4), 0x3E},  {KEY_F(5), 0x3F},
    {KEY_F(6), 0x40},  {KEY_F(7), 0x41},  {KEY_F(8), 0x42},  {KEY_F(9), 0x43},  {KEY_F(10), 0x44},
    {KEY_HOME, 0x47},  {KEY_UP, 0x48},    {KEY_PPAGE, 0x49}, {KEY_LEFT, 0x4B},  {KEY_RIGHT, 0x4D},
    {KEY_END, 0x4F},   {KEY_DOWN, 0x50},  {KEY_NPAGE, 0x51}, {KEY_IC, 0x52},    {KEY_DC, 0x53},
    // The keypad's corners, where a terminal reports them apart.
    {KEY_A1, 0x47},    {KEY_A3, 0x49},    {KEY_C1, 0x4F},    {KEY_C3, 0x51},
};
constexpr uint8_t shift_f1_scan = 0x54;

// What the common terminals send for the sysop's keys, known here as well
// as from the terminal's description: a description that lacks one (or an
// emulator that sends another form than its description says) still
// gives the key.  The xterm form of Shift-F1..F10 is used only where the
// terminal numbers them F13 to F22.
struct KnownSequence {
    const char* bytes;
    int curses_key;
};
constexpr KnownSequence common_sequences[] = {
    {"\x1bOP", KEY_F(1)},   {"\x1bOQ", KEY_F(2)},   {"\x1bOR", KEY_F(3)},   {"\x1bOS", KEY_F(4)},
    {"\x1b[11~", KEY_F(1)}, {"\x1b[12~", KEY_F(2)}, {"\x1b[13~", KEY_F(3)}, {"\x1b[14~", KEY_F(4)},
    {"\x1b[15~", KEY_F(5)}, {"\x1b[17~", KEY_F(6)}, {"\x1b[18~", KEY_F(7)}, {"\x1b[19~", KEY_F(8)},
    {"\x1b[20~", KEY_F(9)}, {"\x1b[21~", KEY_F(10)},
    {"\x1b[A", KEY_UP},     {"\x1bOA", KEY_UP},     {"\x1b[B", KEY_DOWN},   {"\x1bOB", KEY_DOWN},
    {"\x1b[C", KEY_RIGHT},  {"\x1bOC", KEY_RIGHT},  {"\x1b[D", KEY_LEFT},   {"\x1bOD", KEY_LEFT},
    {"\x1b[H", KEY_HOME},   {"\x1bOH", KEY_HOME},   {"\x1b[1~", KEY_HOME},  {"\x1b[7~", KEY_HOME},
    {"\x1b[F", KEY_END},    {"\x1bOF", KEY_END},    {"\x1b[4~", KEY_END},   {"\x1b[8~", KEY_END},
    {"\x1b[5~", KEY_PPAGE}, {"\x1b[6~", KEY_NPAGE}, {"\x1b[2~", KEY_IC},    {"\x1b[3~", KEY_DC},
};
constexpr const char* xterm_shift_f[10] = {
    "\x1b[1;2P",  "\x1b[1;2Q",  "\x1b[1;2R",  "\x1b[1;2S",  "\x1b[15;2~",
    "\x1b[17;2~", "\x1b[18;2~", "\x1b[19;2~", "\x1b[20;2~", "\x1b[21;2~",
};

// The function-key number of Shift-F1: 13 on the xterm family (F11 and F12
// are keys of their own, Shift-F1 is sent as F13), 11 on the VT220 family
// (the Linux console, rxvt, PuTTY), whose Shift-F1 is what F11 sends.  A
// description without F13 is taken as xterm's, which is what tmux and
// screen send.
int shift_f_first() {
    const char* f13 = tigetstr("kf13");
    if (f13 == nullptr || f13 == reinterpret_cast<const char*>(-1)) return 13;
    return std::strstr(f13, ";2") != nullptr ? 13 : 11;
}

// Teaches the keyboard the common sequences its description lacks.
void learn_common_sequences(int first_shift_f) {
    for (const KnownSequence& k : common_sequences)
        if (key_defined(k.bytes) == 0) define_key(k.bytes, k.curses_key);
    if (first_shift_f != 13) return;
    for (int i = 0; i < 10; ++i)
        if (key_defined(xterm_shift_f[i]) == 0) define_key(xterm_shift_f[i], KEY_F(13 + i));
}

// The PC scan codes of the Alt-letters, "a" to "z".
constexpr uint8_t alt_letter_scan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// The scan code of ESC followed by ch (an Alt-letter), 0 when it is none.
uint8_t alt_scan_code(wint_t ch) {
    if (ch >= 'a' && ch <= 'z') return alt_letter_scan[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return alt_letter_scan[ch - 'A'];
    return 0;
}

// The code page 437 byte a typed character stands for; -1 when none does.
int cp437_for(wint_t ch) {
    if (ch == 0x7F) return 8;  // the Backspace key of most terminals
    if (ch < 0x80) return int(ch);
    for (int b = 1; b < 256; ++b) {
        if (b == 0x20) continue;
        if (cp437_glyphs[b] == char32_t(ch)) return b;
    }
    return -1;
}

// How long the terminal may lag behind what direct video wrote while the
// door is busy; the door's next wait draws it in any case.
constexpr uint64_t busy_draw_ms = 40;

// The terminal console: the cell buffer with its drawing and its keys.
// Direct video is drawn when the door waits, so that a screen the door
// writes in many pieces reaches the terminal in one refresh.
class TerminalConsole : public CellScreen, public WaitPartner {
public:
    explicit TerminalConsole(int rows) : CellScreen(rows) {}
    ~TerminalConsole() { remove_wait_partner(this); }

    // Sets up the terminal's modes, colours and the keyboard wake source.
    void start() {
        raw();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        keypad(stdscr, TRUE);
        shift_f_first_ = shift_f_first();
        learn_common_sequences(shift_f_first_);
        nodelay(stdscr, TRUE);
        // A refresh goes out whole, not flushed line by line to look for keys.
        typeahead(-1);
        set_escdelay(25);
        scrollok(stdscr, FALSE);
        if (has_colors()) {
            start_color();
            if (COLORS >= 16 && COLOR_PAIRS >= 129) {
                colour_mode_ = ColourMode::sixteen;
                for (int bg = 0; bg < 8; ++bg)
                    for (int fg = 0; fg < 16; ++fg)
                        init_pair(short(1 + bg * 16 + fg), short(pc_to_curses[fg & 7] + (fg & 8)),
                                  pc_to_curses[bg]);
            } else if (COLOR_PAIRS >= 65) {
                colour_mode_ = ColourMode::eight;
                for (int bg = 0; bg < 8; ++bg)
                    for (int fg = 0; fg < 8; ++fg)
                        init_pair(short(1 + bg * 8 + fg), pc_to_curses[fg], pc_to_curses[bg]);
            }
        }
        if (::isatty(0)) add_wake_source(0, on_terminal_input, this);
        add_wait_partner(this);
        draw();
    }

    void set_direct_video(bool on) override {
        CellScreen::set_direct_video(on);
        // BIOS output has the PC's 25 rows whatever the terminal's height.
        if (!on && !written_ && rows_ != 25) resize(25);
    }

    void write(std::string_view bytes) override {
        written_ = true;
        CellScreen::write(bytes);
    }

    // One refresh for everything written since the last: at the door's next
    // wait, or now when what was written has waited for a while.
    void flush() override {
        uint64_t now = monotonic_ms();
        if (!draw_wanted_) {
            draw_wanted_ = true;
            wanted_since_ = now;
        }
        if (now - wanted_since_ >= busy_draw_ms) draw();
    }

    // The door's wait begins: what it wrote is drawn before it sleeps.
    int before_wait(pollfd*, int, int&, bool&) override {
        if (draw_wanted_) draw();
        return 0;
    }
    bool after_wait(const pollfd*, int, bool) override { return false; }

    // Gives the terminal up for another program: the terminal leaves the
    // console's screen mode, and what the screen held down to the cursor
    // stays to be read above the program's own output.
    void suspend() {
        if (suspended_) return;
        if (draw_wanted_) draw();
        def_prog_mode();
        endwin();
        suspended_ = true;
        std::fputs(plain_text_to_cursor().c_str(), stdout);
        std::fflush(stdout);
    }

    // Takes the terminal back and paints the whole screen again.
    void resume() {
        if (!suspended_) return;
        suspended_ = false;
        reset_prog_mode();
        clearok(curscr, TRUE);
        std::fill(dirty_.begin(), dirty_.end(), true);
        draw();
    }

    // Leaves the terminal as it was found.
    void finish() {
        if (draw_wanted_) draw();
        if (!isendwin()) endwin();
        suspended_ = true;
    }

protected:
    // BIOS output shows each change at once; direct video waits for flush.
    void changed() override {
        if (!direct_video_) draw();
    }

    void poll_keys() override { read_terminal(); }

    void bell() override {
        if (!suspended_) beep();
    }

private:
    enum class ColourMode { none, eight, sixteen };
    ColourMode colour_mode_ = ColourMode::none;
    bool written_ = false;
    bool suspended_ = false;
    bool draw_wanted_ = false;  // direct video wrote what the terminal does not show yet
    uint64_t wanted_since_ = 0;
    int shift_f_first_ = 13;
    int visible_ = -1;  // the terminal cursor's visibility as last set

    // The terminal's rendition of a PC attribute.
    void rendition(uint8_t attr, attr_t& attrs, short& pair) const {
        int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
        attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
        pair = 0;
        switch (colour_mode_) {
            case ColourMode::sixteen:
                pair = short(1 + bg * 16 + fg);
                break;
            case ColourMode::eight:
                pair = short(1 + bg * 8 + (fg & 7));
                if (fg & 8) attrs |= A_BOLD;
                break;
            case ColourMode::none:
                if (fg & 8) attrs |= A_BOLD;
                if (bg != 0) attrs |= A_REVERSE;
                break;
        }
    }

    // The screen's rows from the top to the cursor as plain UTF-8 lines
    // (blanks at their ends dropped); nothing when they are all blank.
    std::string plain_text_to_cursor() const {
        std::string out;
        bool any = false;
        const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        const int last = std::min(hw_y_, rows_);
        for (int y = 1; y <= last; ++y) {
            const Cell* row = &cells_[size_t(y - 1) * width];
            int end = y == last ? std::min(hw_x_ - 1, int(width)) : int(width);
            while (end > 0 && row[end - 1].ch == ' ') --end;
            for (int x = 0; x < end; ++x) {
                char32_t glyph = cp437_glyphs[row[x].ch];
                if (utf8 || glyph < 0x80) append_utf8(out, glyph);
                else out += '?';
            }
            if (end > 0) any = true;
            if (y < last) out += "\r\n";
        }
        return any ? out : std::string();
    }

    // Draws the rows changed since the last draw and places the cursor.
    void draw() {
        if (suspended_) return;
        draw_wanted_ = false;
        const int shown_rows = rows_ < LINES ? rows_ : LINES;
        const int shown_cols = width < COLS ? width : COLS;
        cchar_t line[width];
        for (int y = 0; y < shown_rows; ++y) {
            if (!dirty_[size_t(y)]) continue;
            const Cell* row = &cells_[size_t(y) * width];
            for (int x = 0; x < shown_cols; ++x) {
                attr_t attrs;
                short pair;
                rendition(row[x].attr, attrs, pair);
                wchar_t glyph[2] = {wchar_t(cp437_glyphs[row[x].ch]), 0};
                setcchar(&line[x], glyph, attrs, pair, nullptr);
            }
            mvadd_wchnstr(y, 0, line, shown_cols);
            dirty_[size_t(y)] = false;
        }
        const bool on_screen = hw_x_ >= 1 && hw_y_ >= 1 && hw_x_ <= shown_cols && hw_y_ <= shown_rows;
        if (on_screen) move(hw_y_ - 1, hw_x_ - 1);
        if (int(on_screen) != visible_) {
            curs_set(on_screen ? 1 : 0);
            visible_ = on_screen;
        }
        refresh();
    }

    // Queues a key the terminal sent as PC key codes.
    void take(int rc, wint_t ch) {
        if (rc == KEY_CODE_YES) {
            if (ch == KEY_ENTER) {
                push_key(13);
            } else if (ch == KEY_BACKSPACE) {
                push_key(8);
            } else if (ch == KEY_RESIZE) {
                std::fill(dirty_.begin(), dirty_.end(), true);
                clear();
                draw();
            } else if (int(ch) >= KEY_F(shift_f_first_) && int(ch) < KEY_F(shift_f_first_ + 10)) {
                push_key(0);
                push_key(uint8_t(shift_f1_scan + int(ch) - KEY_F(shift_f_first_)));
            } else {
                for (const ExtendedKey& k : extended_keys) {
                    if (k.curses_key == int(ch)) {
                        push_key(0);
                        push_key(k.scan_code);
                        break;
                    }
                }
            }
            return;
        }
        int b = cp437_for(ch);
        if (b >= 0) push_key(uint8_t(b));
    }

    // Takes everything the terminal has sent.
    void read_terminal() {
        if (suspended_) return;
        bool got_any = false;
        for (;;) {
            wint_t ch;
            int rc = wget_wch(stdscr, &ch);
            if (rc == ERR) break;
            got_any = true;
            if (rc == OK && ch == 27) {  // ESC: an Alt-letter, or the key itself
                wint_t next;
                int rc2 = wget_wch(stdscr, &next);
                if (rc2 == OK && alt_scan_code(next) != 0) {
                    push_key(0);
                    push_key(alt_scan_code(next));
                    continue;
                }
                push_key(27);
                if (rc2 == ERR) break;
                take(rc2, next);
                continue;
            }
            take(rc, ch);
        }
        if (!got_any) {
            // Woken with nothing to read: a terminal that has gone away
            // would wake every wait from now on.
            pollfd p{0, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) remove_wake_source(0);
        }
    }

    static void on_terminal_input(void* context) { static_cast<TerminalConsole*>(context)->read_terminal(); }
};

TerminalConsole* g_terminal = nullptr;

// The cleanup at every way out: the terminal as it was.
void restore_terminal() {
    if (g_terminal) g_terminal->finish();
}

// A UTF-8 character type for the glyphs when the locale names none (an
// unset locale on a modern terminal); a locale that names another code
// set is respected.
void choose_locale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0) {
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    }
}

}  // namespace

// The terminal console when standard output is a terminal, else headless;
// headless too when standard input and output are a caller's line.
// A console nobody sees: the cell buffer only.
Console* headless_console() {
    CellScreen* screen = new CellScreen(25);
    screen->set_on_terminal(false);
    return screen;
}

Console* make_host_console() {
    if (!::isatty(1) || stdio_is_callers_line()) return headless_console();
    choose_locale();
    // The sysop's own terminal type first; a terminal whose type is unset
    // or unknown here is drawn as the common ANSI terminals are.
    SCREEN* screen = nullptr;
    const char* term = std::getenv("TERM");
    if (term != nullptr && *term != '\0') screen = newterm(nullptr, stdout, stdin);
    for (const char* fallback : {"xterm-256color", "xterm", "ansi", "vt100"}) {
        if (screen != nullptr) break;
        screen = newterm(fallback, stdout, stdin);
    }
    if (screen == nullptr) return headless_console();
    set_term(screen);
    // Direct video has the terminal's height; a PC screen has at least 25
    // rows and at most what the geometry's byte counts hold.
    int rows = LINES;
    if (rows < 25) rows = 25;
    if (rows > 255) rows = 255;
    g_terminal = new TerminalConsole(rows);
    add_cleanup(restore_terminal);
    g_terminal->start();
    return g_terminal;
}

bool terminal_present() { return ::isatty(0) && ::isatty(1); }

// Gives the terminal to a child program.
void console_suspend() {
    if (g_terminal) g_terminal->suspend();
}

// Takes the terminal back from a child program.
void console_resume() {
    if (g_terminal) g_terminal->resume();
}

}  // namespace platform::host
