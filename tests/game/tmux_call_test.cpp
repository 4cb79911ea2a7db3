// The built door on a real terminal: a local call on a copy of the demo
// board, played in a private tmux server with the keys a sysop types, and
// the cards read back from the pane.
#include <gtest/gtest.h>

#include "support/shell.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::output_of;
using test_support::run;
using test_support::shell_word;

namespace fs = std::filesystem;

// UTF-8 text as characters, so that columns count as on the screen.
std::u32string decode(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t v = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += v;
        i += std::size_t(extra + 1);
    }
    return out;
}

// "NN-NN-NN-NN-NN-NN" with every number from 01 to 49.
bool is_lotto_play(const std::string& s) {
    if (s.size() != 17) return false;
    for (int i = 0; i < 6; ++i) {
        std::string n = s.substr(std::size_t(i * 3), 2);
        if (n[0] < '0' || n[0] > '4' || n[1] < '0' || n[1] > '9' || n == "00") return false;
        if (i < 5 && s[std::size_t(i * 3 + 2)] != '-') return false;
    }
    return true;
}

// A private tmux server with one 80 x 25 pane.
class Terminal {
public:
    explicit Terminal(const std::string& command)
        : server_("drawpick-game-" + std::to_string(::getpid())) {
        run(tmux() + " new-session -d -x 80 -y 25 " + shell_word(command));
    }
    ~Terminal() { run(tmux() + " kill-server >/dev/null 2>&1"); }

    void keys(const std::string& keys) { run(tmux() + " send-keys -t 0 " + keys); }
    std::vector<std::u32string> rows() {
        std::vector<std::u32string> out;
        std::istringstream in(output_of(tmux() + " capture-pane -p -t 0"));
        std::string line;
        while (std::getline(in, line)) out.push_back(decode(line));
        while (out.size() < 25) out.emplace_back();
        return out;
    }
    // Characters x to x + n - 1 of row y (1-based), as plain ASCII where
    // they are ASCII.
    static std::string text(const std::vector<std::u32string>& rows, int x, int y, int n) {
        std::string out;
        const std::u32string& row = rows[std::size_t(y - 1)];
        for (int i = 0; i < n; ++i) {
            std::size_t at = std::size_t(x - 1 + i);
            char32_t c = at < row.size() ? row[at] : U' ';
            out += c < 0x80 ? char(c) : '#';
        }
        return out;
    }
    // Waits until some row holds the text; false after the time-out.
    bool wait_for(const std::string& wanted, int seconds = 15) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& row : rows())
                if (text({row}, 1, 1, int(row.size())).find(wanted) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string dump() {
        std::string all;
        for (const auto& row : rows()) all += text({row}, 1, 1, 80) + "\n";
        return all;
    }

private:
    std::string server_;
    std::string tmux() const { return "tmux -L " + server_ + " -f /dev/null"; }
};

TEST(TmuxCall, ALocalCallOnARealTerminalShowsTheCards) {
    if (run("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    fs::path board = fs::temp_directory_path() / ("drawpick-tmux-" + std::to_string(::getpid()));
    fs::remove_all(board);
    fs::copy(fs::path(DRAWPICK_SOURCE_DIR) / "demo", board, fs::copy_options::recursive);
    fs::path exit_file = board / "exit-code";
    std::string command = "cd " + shell_word((board / "DOOR").string()) + " && DOSDRIVE_C=" +
                          shell_word(board.string()) + " " + shell_word(std::string(DRAWPICK_BINARY_DIR) + "/drawpick") +
                          " DRAWPICK.CFG 'C:\\PCB' LOCAL; echo $? > " + shell_word(exit_file.string()) + "; sleep 60";
    {
        Terminal t(command);
        ASSERT_TRUE(t.wait_for("MENU ITEMS")) << t.dump();
        t.keys("1 Enter");
        ASSERT_TRUE(t.wait_for("NUMBER OF PLAYS")) << t.dump();
        std::string twenty_pluses;
        for (int i = 0; i < 20; ++i) twenty_pluses += "+ ";
        t.keys(twenty_pluses);
        ASSERT_TRUE(t.wait_for("NUMBER OF PLAYS : 25")) << t.dump();
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for("CARD 5")) << t.dump();
        ASSERT_TRUE(t.wait_for("FOR A HARD COPY")) << t.dump();
        auto rows = t.rows();
        const int columns[5] = {3, 18, 33, 48, 63};
        const int first_rows[5] = {6, 16, 6, 16, 6};
        for (int p = 1; p <= 25; ++p) {
            int card = (p - 1) / 5;
            std::string play = Terminal::text(rows, columns[card], first_rows[card] + (p - 1) % 5, 17);
            EXPECT_TRUE(is_lotto_play(play)) << "play " << p << ": " << play << "\n" << t.dump();
        }
        EXPECT_EQ(Terminal::text(rows, 8, 12, 6), "CARD 1");
        EXPECT_EQ(Terminal::text(rows, 23, 22, 6), "CARD 2");
        EXPECT_EQ(Terminal::text(rows, 68, 12, 6), "CARD 5");
        EXPECT_EQ(Terminal::text(rows, 1, 3, 1), "#") << "the frame's corner";

        t.keys("Enter");
        ASSERT_TRUE(t.wait_for("MENU ITEMS")) << t.dump();
        t.keys("6 Enter");
        ASSERT_TRUE(t.wait_for("Returning you to... The Number Cruncher BBS")) << t.dump();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(exit_file) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ifstream code(exit_file);
    int exit_code = -1;
    code >> exit_code;
    EXPECT_EQ(exit_code, 0);
    std::ifstream log(board / "PCB" / "CALLER.LOG");
    std::stringstream log_text;
    log_text << log.rdbuf();
    EXPECT_NE(log_text.str().find("SYSOP Off Normally"), std::string::npos) << log_text.str();
    fs::remove_all(board);
}

}  // namespace
