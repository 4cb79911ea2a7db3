// The built door on a real terminal: a local call on a copy of the demo
// board, played in a private tmux server with the keys a sysop types, and
// the cards read back from the pane.
#include <gtest/gtest.h>

#include "support/shell.h"
#include "support/tmux_terminal.h"

#include <signal.h>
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

using test_support::run;
using test_support::shell_word;

namespace fs = std::filesystem;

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

using Terminal = test_support::TmuxTerminal;

// A scratch copy of the demo board, and the shell command that starts a
// local call of the built door on it and leaves its exit code in the file
// "exit-code" beside it.
struct ScratchBoard {
    fs::path dir;
    fs::path exit_file;
    std::string command;

    explicit ScratchBoard(const std::string& name)
        : dir(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))), exit_file(dir / "exit-code") {
        fs::remove_all(dir);
        fs::copy(fs::path(DRAWPICK_SOURCE_DIR) / "demo", dir, fs::copy_options::recursive);
        command = "cd " + shell_word((dir / "DOOR").string()) + " && DOSDRIVE_C=" + shell_word(dir.string()) + " " +
                  shell_word(std::string(DRAWPICK_BINARY_DIR) + "/drawpick") + " DRAWPICK.CFG 'C:\\PCB' LOCAL; echo $? > " +
                  shell_word(exit_file.string()) + "; sleep 60";
    }
    ~ScratchBoard() { fs::remove_all(dir); }
};

TEST(TmuxCall, ALocalCallOnARealTerminalShowsTheCards) {
    if (run("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ScratchBoard board("drawpick-tmux");
    {
        Terminal t("drawpick-game", board.command);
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
        EXPECT_EQ(test_support::exit_code_written(board.exit_file, 20), 0);
    }
    std::ifstream log(board.dir / "PCB" / "CALLER.LOG");
    std::stringstream log_text;
    log_text << log.rdbuf();
    EXPECT_NE(log_text.str().find("SYSOP Off Normally"), std::string::npos) << log_text.str();
}

// A word the sysop types at the more prompt of a long menu screen runs a
// program through the translation file: the terminal is the program's while
// it runs, and the door's screen comes back whole afterwards.
TEST(TmuxCall, AProgramRunFromAPromptHasTheTerminalAndTheScreenComesBack) {
    if (run("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ScratchBoard board("drawpick-tmux-exec");
    {
        std::ofstream scr(board.dir / "DOOR" / "DRAWPICK.SCR", std::ios::binary | std::ios::trunc);
        scr << "\x1b[2J";
        for (int i = 1; i <= 30; ++i) scr << "LINE " << i << "\r\n";
        std::ofstream(board.dir / "DOOR" / "LNTXMORE", std::ios::binary) << "0 HELLO EXEC-C:\\DOOR\\HELLO.SH\r\n";
        std::ofstream(board.dir / "DOOR" / "HELLO.SH", std::ios::binary)
            << "clear; echo 'PROGRAM SAYS HELLO'; read answer; echo \"GOT $answer\"; sleep 1\n";
    }
    Terminal t("drawpick-game-exec", board.command);
    ASSERT_TRUE(t.wait_for("More:")) << t.dump();
    t.keys("hello Enter");
    ASSERT_TRUE(t.wait_for("PROGRAM SAYS HELLO")) << t.dump();
    t.keys("yes Enter");
    ASSERT_TRUE(t.wait_for("MENU ITEMS")) << t.dump();
    std::string back = t.dump();
    EXPECT_EQ(back.find("PROGRAM SAYS"), std::string::npos) << back;
    EXPECT_NE(back.find("LINE 10"), std::string::npos) << back;
    t.keys("6 Enter");
    EXPECT_EQ(test_support::exit_code_written(board.exit_file, 20), 0);
}

// The sysop's terminal goes away in the middle of a local test (the tmux
// server that holds it is killed): the door has the hang-up signal and ends
// the call at once, on the local call's road, with its caller-log lines.
TEST(TmuxCall, ALocalCallWhoseTerminalGoesEndsAtOnceWithItsLogoffLines) {
    if (run("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    fs::path board = fs::temp_directory_path() / ("drawpick-tmux-gone-" + std::to_string(::getpid()));
    fs::remove_all(board);
    fs::copy(fs::path(DRAWPICK_SOURCE_DIR) / "demo", board, fs::copy_options::recursive);
    std::string command = "cd " + shell_word((board / "DOOR").string()) + " && DOSDRIVE_C=" +
                          shell_word(board.string()) + " exec " +
                          shell_word(std::string(DRAWPICK_BINARY_DIR) + "/drawpick") + " DRAWPICK.CFG 'C:\\PCB' LOCAL";
    pid_t door = -1;
    std::chrono::steady_clock::time_point gone;
    {
        Terminal t("drawpick-game-gone", command);
        ASSERT_TRUE(t.wait_for("MENU ITEMS")) << t.dump();
        door = t.pid();
        ASSERT_GT(door, 0);
        gone = std::chrono::steady_clock::now();
    }  // the tmux server goes, and the pane's terminal with it
    // Ended once it is gone or a zombie nobody has reaped yet.
    auto running = [door] {
        std::string stat = test_support::output_of("cat /proc/" + std::to_string(door) + "/stat 2>/dev/null");
        std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    };
    auto until = gone + std::chrono::seconds(10);
    while (running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gone).count();
    bool ended = !running();
    if (!ended) ::kill(door, SIGKILL);
    EXPECT_TRUE(ended);
    EXPECT_LT(took, 1500);
    std::ifstream log(board / "PCB" / "CALLER.LOG");
    std::stringstream log_text;
    log_text << log.rdbuf();
    // Zero minutes, or one where the call stood across a minute's turn.
    EXPECT_TRUE(log_text.str().find("      Minutes Used: 0") != std::string::npos ||
                log_text.str().find("      Minutes Used: 1") != std::string::npos)
        << log_text.str();
    EXPECT_NE(log_text.str().find(" SYSOP Off Abnormally"), std::string::npos) << log_text.str();
    EXPECT_NE(log_text.str().find(std::string(62, '*')), std::string::npos) << log_text.str();
    fs::remove_all(board);
}

}  // namespace
