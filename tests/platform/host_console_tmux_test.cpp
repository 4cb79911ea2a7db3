// The host console on a real terminal: ansi-view runs inside a private tmux
// server, and the pane tmux captures must show the code page 437 glyphs,
// the PC colours and the cursor placements; the terminal's keys must arrive
// as PC key codes.
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "support/shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::output_of;
using test_support::run;
using test_support::shell_word;

bool tmux_installed() { return run("tmux -V >/dev/null 2>&1") == 0; }

// One cell of a captured pane: the character and its colours (-1: the
// terminal's default).
struct PaneCell {
    char32_t ch = ' ';
    int fg = -1, bg = -1;
    bool blink = false;
};

// A pane as captured with its escape codes, rebuilt as rows of cells.
struct Pane {
    std::vector<std::vector<PaneCell>> rows;
    std::string raw;

    // The cell at 1-based column x, row y (a blank when the row is short).
    PaneCell at(int x, int y) const {
        if (y < 1 || y > int(rows.size()) || x < 1 || x > int(rows[y - 1].size())) return PaneCell{};
        return rows[y - 1][x - 1];
    }
    // The characters of row y, columns x1..x2, as UTF-8.
    std::string text(int y, int x1, int x2) const {
        std::string out;
        for (int x = x1; x <= x2; ++x) {
            platform::append_utf8(out, at(x, y).ch);
        }
        return out;
    }
};

// Applies one SGR sequence's parameters to the current rendition.
void apply_sgr(const std::string& params, PaneCell& r) {
    std::vector<int> p;
    size_t i = 0;
    do {
        size_t j = params.find(';', i);
        std::string part = params.substr(i, j == std::string::npos ? std::string::npos : j - i);
        p.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
        i = j == std::string::npos ? std::string::npos : j + 1;
    } while (i != std::string::npos);
    for (size_t k = 0; k < p.size(); ++k) {
        int v = p[k];
        if (v == 0) r = PaneCell{};
        else if (v == 5) r.blink = true;
        else if (v == 25) r.blink = false;
        else if (v >= 30 && v <= 37) r.fg = v - 30;
        else if (v >= 90 && v <= 97) r.fg = v - 90 + 8;
        else if (v == 39) r.fg = -1;
        else if (v >= 40 && v <= 47) r.bg = v - 40;
        else if (v >= 100 && v <= 107) r.bg = v - 100 + 8;
        else if (v == 49) r.bg = -1;
        else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (v == 38 ? r.fg : r.bg) = p[k + 2];
            k += 2;
        }
    }
}

// Rebuilds the cells from capture-pane -p -e output (UTF-8 with SGR codes;
// the rendition carries from one row to the next).
Pane parse_pane(const std::string& raw) {
    Pane pane;
    pane.raw = raw;
    pane.rows.emplace_back();
    PaneCell rendition;
    for (size_t i = 0; i < raw.size();) {
        unsigned char c = raw[i];
        if (c == '\n') {
            pane.rows.emplace_back();
            ++i;
        } else if (c == 0x1B && i + 1 < raw.size() && raw[i + 1] == '[') {
            size_t end = i + 2;
            while (end < raw.size() && !(raw[end] >= 0x40 && raw[end] <= 0x7E)) ++end;
            if (end < raw.size() && raw[end] == 'm') apply_sgr(raw.substr(i + 2, end - i - 2), rendition);
            i = end + 1;
        } else {
            char32_t cp = c;
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            if (extra) cp = c & (0x3F >> extra);
            for (int k = 1; k <= extra && i + size_t(k) < raw.size(); ++k) cp = (cp << 6) | (raw[i + k] & 0x3F);
            i += size_t(extra) + 1;
            PaneCell cell = rendition;
            cell.ch = cp;
            pane.rows.back().push_back(cell);
        }
    }
    return pane;
}

// A private tmux server with one pane of the given size running a command.
class TmuxPane {
public:
    TmuxPane(int columns, int rows, const std::string& command) {
        static int serial = 0;
        socket_ = "drawpick-h2-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        char dir[] = "/tmp/drawpick-tmux-XXXXXX";
        dir_ = ::mkdtemp(dir) ? dir : "/tmp";
        status_file_ = dir_ + "/status";
        // The command's exit status lands in a file; the pane then lingers
        // so that nothing else is drawn over it.
        std::string inner = command + "; echo $? > " + shell_word(status_file_) + "; sleep 30";
        started_ = run("tmux -L " + socket_ + " -f /dev/null new-session -d -x " + std::to_string(columns) +
                       " -y " + std::to_string(rows) + " " + shell_word(inner)) == 0;
    }
    ~TmuxPane() {
        run("tmux -L " + socket_ + " kill-server >/dev/null 2>&1");
        run("rm -rf " + shell_word(dir_));
    }
    bool started() const { return started_; }
    const std::string& dir() const { return dir_; }

    Pane capture() { return parse_pane(output_of("tmux -L " + socket_ + " capture-pane -p -e -J")); }

    // The pane once what it shows satisfies done, or as it stands after a
    // ten seconds.
    Pane wait_for(const std::function<bool(const Pane&)>& done) {
        Pane pane;
        for (int i = 0; i < 400; ++i) {
            pane = capture();
            if (done(pane)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return pane;
    }

    void send_keys(const std::string& keys, bool literal = false) {
        run("tmux -L " + socket_ + " send-keys " + (literal ? "-l " : "") + "-t 0 " + keys);
    }

    // The command's exit status once it has ended; -1 if it did not.
    int exit_status() {
        for (int i = 0; i < 400; ++i) {
            std::ifstream in(status_file_);
            int code;
            if (in >> code) return code;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return -1;
    }

private:
    std::string socket_, dir_, status_file_;
    bool started_ = false;
};

std::string ansi_view() { return std::string(DRAWPICK_BINARY_DIR) + "/ansi-view"; }

// A scratch folder for a test's files, removed with all it holds when the
// test ends (a failed assertion included).
class ScratchDir {
public:
    ScratchDir() {
        char dir[] = "/tmp/drawpick-ans-XXXXXX";
        if (::mkdtemp(dir)) path_ = dir;
    }
    ~ScratchDir() {
        if (made()) run("rm -rf " + shell_word(path_));
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    bool made() const { return !path_.empty(); }
    // The path of a file in the folder.
    std::string path(const std::string& name) const { return path_ + "/" + name; }
    // Writes bytes to a file in the folder; its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

private:
    std::string path_;
};

#define REQUIRE_TMUX_AND_VIEWER()                                                         \
    do {                                                                                  \
        if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";                   \
        ASSERT_EQ(::access(ansi_view().c_str(), X_OK), 0) << ansi_view() << " not built"; \
    } while (0)

}  // namespace

TEST(HostConsoleOnTmux, ShowsBoxGlyphsAndColoursWhereTheFileDrawsThem) {
    REQUIRE_TMUX_AND_VIEWER();
    const std::string screen =
        "\xC9\xCD\xCD\xBB\r\n"                                 // a double box
        "\xBA\x1b[1;33;44mHi\x1b[0m\xBA\r\n"                   // bright yellow on blue inside
        "\xC8\xCD\xCD\xBC\r\n"
        "\x01\x03\xDB\xB0\xB1\xB2\x7F\xDA\xC4\xBF\x1b[5;31mX"  // symbols, blocks, single box, blink
        "\x1b[0m\x1b[10;20H@"                                  // a cursor placement
        "\x1b[12;75H\x1b[32m123456789";                         // wraps at the right edge
    ScratchDir dir;
    ASSERT_TRUE(dir.made());
    std::string file = dir.write("box.ans", screen);
    TmuxPane tmux(80, 25, "env TERM=xterm-256color LANG=C.UTF-8 " + shell_word(ansi_view()) + " " + shell_word(file));
    ASSERT_TRUE(tmux.started());
    Pane pane = tmux.wait_for([](const Pane& p) { return p.at(20, 10).ch == '@'; });

    EXPECT_EQ(pane.text(1, 1, 4), "╔══╗") << pane.raw;
    EXPECT_EQ(pane.text(2, 1, 4), "║Hi║");
    EXPECT_EQ(pane.text(3, 1, 4), "╚══╝");
    EXPECT_EQ(pane.text(4, 1, 11), "☺♥█░▒▓⌂┌─┐X");
    EXPECT_EQ(pane.text(12, 75, 80), "123456");
    EXPECT_EQ(pane.text(13, 1, 4), "789 ");
    struct Colour {
        int x, y, fg, bg;
        bool blink;
    };
    const Colour colours[] = {
        // The colours are read back from the escape codes tmux captured.
        {1, 1, 7, 0, false},   // light grey on black
        {2, 2, 11, 4, false},  // bright yellow on blue
        {3, 2, 11, 4, false},
        {4, 2, 7, 0, false},   // reset
        {11, 4, 1, 0, true},   // blinking red
        {20, 10, 7, 0, false},
        {1, 13, 2, 0, false},  // green carried over the wrap
    };
    for (const Colour& c : colours) {
        PaneCell cell = pane.at(c.x, c.y);
        EXPECT_EQ(cell.fg, c.fg) << "column " << c.x << " row " << c.y;
        EXPECT_EQ(cell.bg, c.bg) << "column " << c.x << " row " << c.y;
        EXPECT_EQ(cell.blink, c.blink) << "column " << c.x << " row " << c.y;
    }

    tmux.send_keys("Enter");
    EXPECT_EQ(tmux.exit_status(), 0);
}

TEST(HostConsoleOnTmux, ScreenHeightIsTheTerminalsInDirectVideoAndTwentyFiveRowsForBios) {
    REQUIRE_TMUX_AND_VIEWER();
    ScratchDir dir;
    ASSERT_TRUE(dir.made());
    // Row 30 exists only on the 40-row screen; on a 25-row screen the move
    // is ignored and the text lands at the top left.
    std::string file = dir.write("tall.ans", "\x1b[30;1Htall");
    struct Case {
        const char* env;
        int row;
    };
    for (const Case& c : {Case{"", 30}, Case{"OVCRT=1", 1}, Case{"PCB=/BIO", 1}}) {
        TmuxPane tmux(80, 40,
                      std::string("env TERM=xterm-256color LANG=C.UTF-8 ") + c.env + " " + shell_word(ansi_view()) + " " +
                          shell_word(file));
        ASSERT_TRUE(tmux.started());
        Pane pane = tmux.wait_for([&](const Pane& p) { return p.text(c.row, 1, 4) == "tall"; });
        EXPECT_EQ(pane.text(c.row, 1, 4), "tall") << (*c.env ? c.env : "direct video") << "\n" << pane.raw;
        tmux.send_keys("Enter");
        EXPECT_EQ(tmux.exit_status(), 0);
    }
}

TEST(HostConsoleOnTmux, TerminalKeysArriveAsPcKeyCodes) {
    REQUIRE_TMUX_AND_VIEWER();
    // The key sequences tmux sends are those of its own terminal type.
    TmuxPane tmux(80, 40, "env TERM=tmux-256color LANG=C.UTF-8 " + shell_word(ansi_view()) + " --keys");
    ASSERT_TRUE(tmux.started());
    tmux.wait_for([](const Pane& p) { return p.text(1, 1, 5) == "Press"; });
    struct Key {
        const char* tmux_name;
        const char* shown;
    };
    const Key keys[] = {
        {"F1", "key 00 3B"},   {"F10", "key 00 44"},   {"S-F1", "key 00 54"}, {"S-F10", "key 00 5D"},
        {"Home", "key 00 47"}, {"Up", "key 00 48"},    {"PPage", "key 00 49"}, {"Left", "key 00 4B"},
        {"Right", "key 00 4D"}, {"End", "key 00 4F"},  {"Down", "key 00 50"}, {"NPage", "key 00 51"},
        {"IC", "key 00 52"},   {"DC", "key 00 53"},    {"M-x", "key 00 2D"},  {"M-B", "key 00 30"},
        {"BSpace", "key 08"},  {"Enter", "key 0D"},    {"C-c", "key 03"},     {"a", "key 61"},
    };
    for (const Key& k : keys) {
        tmux.send_keys(k.tmux_name);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));  // one key at a time
    }
    tmux.send_keys(shell_word("é│☺"), true);  // typed glyphs come back as their code page 437 bytes
    const int last = 1 + int(std::size(keys)) + 3;
    Pane pane = tmux.wait_for([&](const Pane& p) { return p.text(last, 1, 6) == "key 01"; });
    for (size_t i = 0; i < std::size(keys); ++i) {
        std::string want = keys[i].shown;
        want.resize(9, ' ');
        EXPECT_EQ(pane.text(int(i) + 2, 1, 9), want) << keys[i].tmux_name << "\n" << pane.raw;
    }
    EXPECT_EQ(pane.text(last - 2, 1, 6), "key 82");
    EXPECT_EQ(pane.text(last - 1, 1, 6), "key B3");
    EXPECT_EQ(pane.text(last, 1, 6), "key 01");
    tmux.send_keys("q");
    EXPECT_EQ(tmux.exit_status(), 0);
}

TEST(HostConsoleOnTmux, ATerminalTypeUnsetOrUnknownIsStillDrawn) {
    REQUIRE_TMUX_AND_VIEWER();
    ScratchDir dir;
    ASSERT_TRUE(dir.made());
    std::string file = dir.write("box.ans", "\xDA\xC4\xBF\x1b[3;5Hdrawn");
    for (const char* term : {"-u TERM", "TERM=no-such-terminal"}) {
        TmuxPane tmux(80, 25, std::string("env ") + term + " LANG=C.UTF-8 " + shell_word(ansi_view()) + " " +
                                  shell_word(file));
        ASSERT_TRUE(tmux.started());
        Pane pane = tmux.wait_for([](const Pane& p) { return p.text(3, 5, 9) == "drawn"; });
        EXPECT_EQ(pane.text(3, 5, 9), "drawn") << term << "\n" << pane.raw;
        EXPECT_EQ(pane.text(1, 1, 3), "┌─┐") << term;
        tmux.send_keys("Enter");
        EXPECT_EQ(tmux.exit_status(), 0);
    }
}

namespace {

// The keys the sysop console acts on, with their PC scan codes.
struct SysopKey {
    const char* tmux_name;  // as tmux sends it to a pane
    const char* terminfo;   // the capability a terminal sends it by; "" for an Alt letter
    int scan_code;
};
const SysopKey sysop_keys[] = {
    {"F2", "kf2", 0x3C},   {"F3", "kf3", 0x3D},   {"F4", "kf4", 0x3E},      {"F5", "kf5", 0x3F},
    {"F7", "kf7", 0x41},   {"F8", "kf8", 0x42},   {"F9", "kf9", 0x43},      {"F10", "kf10", 0x44},
    {"Up", "kcuu1", 0x48}, {"Down", "kcud1", 0x50}, {"Home", "khome", 0x47}, {"PPage", "kpp", 0x49},
    {"NPage", "knp", 0x51}, {"M-b", "", 0x30},    {"M-f", "", 0x21},        {"M-i", "", 0x17},
    {"M-m", "", 0x32},     {"M-n", "", 0x31},     {"M-p", "", 0x19},        {"M-x", "", 0x2D},
    {"S-F1", "shift-f1", 0x54}, {"S-F2", "shift-f2", 0x55}, {"S-F3", "shift-f3", 0x56},
    {"S-F4", "shift-f4", 0x57}, {"S-F5", "shift-f5", 0x58}, {"S-F6", "shift-f6", 0x59},
    {"S-F7", "shift-f7", 0x5A}, {"S-F8", "shift-f8", 0x5B}, {"S-F9", "shift-f9", 0x5C},
    {"S-F10", "shift-f10", 0x5D},
};

// The bytes a terminal of type term sends for a key, from its description:
// Shift-F1 is F13 on the xterm family and F11 on the VT220 family (the
// Linux console); an Alt letter is ESC and the letter.
std::string terminal_bytes(const std::string& term, const SysopKey& k, int shift_f1_number) {
    std::string cap = k.terminfo;
    if (cap.empty()) return std::string("\x1b") + std::string(k.tmux_name).substr(2);
    if (cap.rfind("shift-f", 0) == 0) cap = "kf" + std::to_string(shift_f1_number - 1 + std::stoi(cap.substr(7)));
    return output_of("tput -T " + term + " " + cap);
}

std::string hex_words(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

}  // namespace

// Every sysop key reaches the door as its PC scan code: from tmux under
// its own terminal type and under screen's (whose description lacks the
// shifted function keys tmux sends), and from a stock xterm and the Linux
// console, whose bytes are taken from their terminal descriptions.
TEST(HostConsoleOnTmux, EverySysopKeyArrivesAsItsScanCode) {
    REQUIRE_TMUX_AND_VIEWER();
    struct Terminal {
        const char* term;
        bool tmux_keys;  // tmux's own key names, else the description's bytes
        int shift_f1_number;
    };
    const Terminal terminals[] = {
        {"tmux-256color", true, 13}, {"screen", true, 13}, {"xterm-256color", false, 13}, {"linux", false, 11}};
    const int count = int(std::size(sysop_keys));
    for (const Terminal& t : terminals) {
        if (output_of(std::string("infocmp ") + t.term + " >/dev/null 2>&1 && echo yes").find("yes") == std::string::npos) {
            ADD_FAILURE() << "no terminal description for " << t.term;
            continue;
        }
        TmuxPane tmux(80, count + 4,
                      std::string("env TERM=") + t.term + " LANG=C.UTF-8 " + shell_word(ansi_view()) + " --keys");
        ASSERT_TRUE(tmux.started());
        tmux.wait_for([](const Pane& p) { return p.text(1, 1, 5) == "Press"; });
        for (const SysopKey& k : sysop_keys) {
            if (t.tmux_keys)
                tmux.send_keys(k.tmux_name);
            else
                tmux.send_keys("-H " + hex_words(terminal_bytes(t.term, k, t.shift_f1_number)));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));  // one key at a time
        }
        tmux.send_keys("z");
        Pane pane = tmux.wait_for([&](const Pane& p) { return p.text(count + 2, 1, 6) == "key 7A"; });
        for (int i = 0; i < count; ++i) {
            char want[16];
            std::snprintf(want, sizeof want, "key 00 %02X", sysop_keys[i].scan_code);
            EXPECT_EQ(pane.text(i + 2, 1, 9), want) << t.term << ": " << sysop_keys[i].tmux_name << "\n" << pane.raw;
        }
        tmux.send_keys("q");
        EXPECT_EQ(tmux.exit_status(), 0) << t.term;
    }
}

TEST(HostConsoleOnTmux, AnsiViewEndsAtOnceOnASignalWithTheTerminalPutBack) {
    REQUIRE_TMUX_AND_VIEWER();
    ScratchDir dir;
    ASSERT_TRUE(dir.made());
    std::string file = dir.write("shown.ans", "\x1b[5;5Hshown");
    std::string pid_file = dir.path("pid");
    for (const char* sig : {"INT", "TERM"}) {
        SCOPED_TRACE(sig);
        std::remove(pid_file.c_str());
        TmuxPane tmux(80, 25, "sh -c " + shell_word("echo $$ > " + shell_word(pid_file) +
                                                    "; exec env TERM=xterm-256color LANG=C.UTF-8 " +
                                                    shell_word(ansi_view()) + " " + shell_word(file)));
        ASSERT_TRUE(tmux.started());
        Pane pane = tmux.wait_for([](const Pane& p) { return p.text(5, 5, 9) == "shown"; });
        ASSERT_EQ(pane.text(5, 5, 9), "shown") << pane.raw;
        std::string pid = output_of("cat " + shell_word(pid_file));
        auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(run(std::string("kill -") + sig + " " + pid), 0);
        EXPECT_EQ(tmux.exit_status(), 1);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        EXPECT_LT(took.count(), 1500);
        EXPECT_NE(tmux.capture().text(5, 5, 9), "shown");  // the screen the viewer found is back
    }
}

TEST(HostConsole, AnsiViewWithoutATerminalSaysSoAndEndsAtOnce) {
    ASSERT_EQ(::access(ansi_view().c_str(), X_OK), 0) << ansi_view() << " not built";
    ScratchDir dir;
    ASSERT_TRUE(dir.made());
    std::string file = dir.write("shown.ans", "shown");
    std::string errors = dir.path("errors");
    // Output that is no terminal, whatever the input is (at a terminal
    // it is the terminal itself); input that is none is tried on tmux.
    for (const char* redirect : {"</dev/null >/dev/null", ">/dev/null"}) {
        SCOPED_TRACE(redirect);
        auto started = std::chrono::steady_clock::now();
        int status = run("timeout -s KILL 10 " + shell_word(ansi_view()) + " " + shell_word(file) + " " + redirect + " 2>" +
                         shell_word(errors));
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_LT(took.count(), 2000);
        EXPECT_NE(output_of("cat " + shell_word(errors)).find("ansi-view: not at a terminal"), std::string::npos);
    }
}

TEST(HostConsoleOnTmux, AnsiViewWithoutAKeyboardSaysSoAndEndsAtOnce) {
    REQUIRE_TMUX_AND_VIEWER();
    ScratchDir dir;
    ASSERT_TRUE(dir.made());
    std::string file = dir.write("shown.ans", "shown");
    TmuxPane tmux(80, 25, "env TERM=xterm-256color LANG=C.UTF-8 " + shell_word(ansi_view()) + " " + shell_word(file) +
                              " </dev/null");
    ASSERT_TRUE(tmux.started());
    EXPECT_EQ(tmux.exit_status(), 1);
    Pane pane = tmux.capture();
    EXPECT_NE(pane.raw.find("ansi-view: not at a terminal"), std::string::npos) << pane.raw;
}
