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
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>

#include "platform/cell_screen.h"
#include "platform/host_wait.h"

namespace platform::host {

namespace {

// The glyph of every code page 437 byte; NUL and the blank both show blank.
constexpr char32_t cp437_glyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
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

// PC colour number (0..7) to the terminal's colour number.
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Terminal key codes to the PC scan codes of extended keys.
struct ExtendedKey {
    int curses_key;
    uint8_t scan_code;
};
constexpr ExtendedKey extended_keys[] = {
    {KEY_F(1), 0x3B},  {KEY_F(2), 0x3C},  {KEY_F(3), 0x3D},  {KEY_F(4), 0x3E},  {KEY_F(5), 0x3F},
    {KEY_F(6), 0x40},  {KEY_F(7), 0x41},  {KEY_F(8), 0x42},  {KEY_F(9), 0x43},  {KEY_F(10), 0x44},
    {KEY_F(13), 0x54}, {KEY_F(14), 0x55}, {KEY_F(15), 0x56}, {KEY_F(16), 0x57}, {KEY_F(17), 0x58},
    {KEY_F(18), 0x59}, {KEY_F(19), 0x5A}, {KEY_F(20), 0x5B}, {KEY_F(21), 0x5C}, {KEY_F(22), 0x5D},
    {KEY_HOME, 0x47},  {KEY_UP, 0x48},    {KEY_PPAGE, 0x49}, {KEY_LEFT, 0x4B},  {KEY_RIGHT, 0x4D},
    {KEY_END, 0x4F},   {KEY_DOWN, 0x50},  {KEY_NPAGE, 0x51}, {KEY_IC, 0x52},    {KEY_DC, 0x53},
    // The keypad's corners, where a terminal reports them apart.
    {KEY_A1, 0x47},    {KEY_A3, 0x49},    {KEY_C1, 0x4F},    {KEY_C3, 0x51},
};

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

// The terminal console: the cell buffer with its drawing and its keys.
class TerminalConsole : public CellScreen {
public:
    explicit TerminalConsole(int rows) : CellScreen(rows) {}

    // Sets up the terminal's modes, colours and the keyboard wake source.
    void start() {
        raw();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        keypad(stdscr, TRUE);
        nodelay(stdscr, TRUE);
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

    // One refresh for everything written since the last.
    void flush() override { draw(); }

    // Gives the terminal up for another program.
    void suspend() {
        if (suspended_) return;
        def_prog_mode();
        endwin();
        suspended_ = true;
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

    // Draws the rows changed since the last draw and places the cursor.
    void draw() {
        if (suspended_) return;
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

// The terminal console when standard output is a terminal, else headless.
Console* make_host_console() {
    if (!::isatty(1)) return new CellScreen(25);
    choose_locale();
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) return new CellScreen(25);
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

// Gives the terminal to a child program.
void console_suspend() {
    if (g_terminal) g_terminal->suspend();
}

// Takes the terminal back from a child program.
void console_resume() {
    if (g_terminal) g_terminal->resume();
}

}  // namespace platform::host
