// The built door with the sysop at a real terminal (a private tmux server)
// and a caller on a listen: line: the status rows of the call, the legend,
// chat typed on both sides, a shell while the caller waits, and the sysop
// hanging up on the caller.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/caller_screen.h"
#include "support/loopback.h"
#include "support/shell.h"
#include "support/tmux_terminal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::CallerScreen;
using test_support::read_all;
using test_support::shell_word;
using test_support::TmuxTerminal;

// HH:MM of the local time now.
std::string clock_now() {
    std::time_t t = std::time(nullptr);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", std::localtime(&t));
    return text;
}

class ConsoleOnTmux : public ::testing::Test {
protected:
    fs::path board;
    std::string logon;
    std::unique_ptr<TmuxTerminal> sysop;
    int caller = -1;
    std::string received;  // everything the caller got
    CallerScreen screen;   // the caller's terminal

    void SetUp() override {
        if (test_support::run("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        if (!CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
        char pattern[] = "/tmp/drawpick-console-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        board = pattern;
        fs::copy(fs::path(DRAWPICK_SOURCE_DIR) / "demo", board, fs::copy_options::recursive);
        logon = clock_now();
        std::string make = std::string(DRAWPICK_BINARY_DIR) + "/make-pcboard-sys --users " +
                           shell_word((board / "PCB" / "USERS").string()) + " --out " +
                           shell_word((board / "PCB" / "PCBOARD.SYS").string()) +
                           " --record 2 --graphics Y --connect 28800 --port 38400 --logon " + logon + " >/dev/null";
        ASSERT_EQ(test_support::run(make), 0);
    }
    void TearDown() override {
        if (caller >= 0) ::close(caller);
        sysop.reset();
        std::error_code ec;
        if (!board.empty()) fs::remove_all(board, ec);
    }

    // The door on the sysop's terminal, and the caller connected to it.
    void start_call(const std::string& extra_env = "") {
        int port = test_support::free_port();
        std::string door = "cd " + shell_word((board / "DOOR").string()) + " && env TERM=tmux-256color LANG=C.UTF-8" +
                           " COMSPEC=/bin/sh PS1='$ ' COM1=listen:127.0.0.1:" + std::to_string(port) +
                           " DOSDRIVE_C=" + shell_word(board.string()) + " " + extra_env + " " +
                           shell_word(std::string(DRAWPICK_BINARY_DIR) + "/drawpick") + " DRAWPICK.CFG 'C:\\PCB'; echo $? > " +
                           shell_word((board / "exit-code").string()) + "; sleep 60";
        sysop = std::make_unique<TmuxTerminal>("drawpick-console", door);
        caller = test_support::connect_to(port);
        ASSERT_GE(caller, 0);
        ASSERT_TRUE(caller_sees("ENTER CHOICE", 20000)) << received;
        ASSERT_TRUE(sysop->wait_for("JOHN DOE")) << sysop->dump();
    }

    // What the sysop types as it stands, and the rows of the sysop's screen.
    void sysop_types(const std::string& text) { sysop->keys("-l " + shell_word(text)); }
    std::string sysop_row(int y) { return TmuxTerminal::text(sysop->rows(), 1, y, 80); }
    int sysop_row_with(const std::string& text) {
        for (int y = 1; y <= 25; ++y)
            if (sysop_row(y).find(text) != std::string::npos) return y;
        return 0;
    }

    // Reads what the door sends until the text has come after position
    // from (true), the line closes or the time is over.
    bool caller_sees(const std::string& text, int limit_ms, std::size_t from = 0) {
        auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (received.find(text, from) == std::string::npos) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0) return false;
            pollfd p{caller, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) return false;
            char buf[4096];
            ssize_t n = ::read(caller, buf, sizeof buf);
            if (n <= 0) return false;
            received.append(buf, std::size_t(n));
            screen.feed(std::string_view(buf, std::size_t(n)));
        }
        return true;
    }
    void caller_types(const std::string& keys) {
        ASSERT_EQ(::write(caller, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // Reads what the door sends until the caller's screen shows the text.
    bool caller_screen_shows(const std::string& text, int limit_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (caller_row_with(text) == 0) {
            if (Clock::now() >= end) return false;
            caller_sees("\x01never", 50, received.size());
        }
        return true;
    }
    // The row of the caller's screen that holds the text, 0 when none does.
    int caller_row_with(const std::string& text) {
        for (int y = 1; y <= screen.rows(); ++y)
            if (screen.row(y).find(text) != std::string::npos) return y;
        return 0;
    }
    // True once the connection has been closed by the door.
    bool caller_line_closes(int limit_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (Clock::now() < end) {
            pollfd p{caller, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) {
                char buf[4096];
                ssize_t n = ::read(caller, buf, sizeof buf);
                if (n <= 0) return true;
                received.append(buf, std::size_t(n));
            }
        }
        return false;
    }
    // The door's exit code once it has ended, -1 if it does not in time.
    int exit_code(int seconds) {
        auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            std::ifstream in(board / "exit-code");
            int code;
            if (in >> code) return code;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
};

TEST_F(ConsoleOnTmux, TheStatusRowsShowTheCallAndHomeShowsTheLegendForHalfAMinute) {
    start_call();
    if (HasFatalFailure()) return;
    std::string now = clock_now();
    std::string top = sysop_row(24), bottom = sysop_row(25);
    EXPECT_EQ(top.substr(0, 46), " (28800E) JOHN DOE - SPRINGFIELD, IL          ") << sysop->dump();
    EXPECT_EQ(top.substr(58, 8), "DRAWPICK") << "the program name ends in column 66\n" << sysop->dump();
    EXPECT_EQ(top.substr(67, 5), logon);
    std::string shown_clock = top.substr(73, 5);
    EXPECT_TRUE(shown_clock == now || shown_clock == logon) << shown_clock << " at " << now;
    EXPECT_EQ(bottom.substr(0, 55), " (06-12-94)  #On=57  Sec0=20  Up=3/50k  Dn=41/9216k  ()") << sysop->dump();
    EXPECT_EQ(bottom.substr(65, 14), "0 (Home)=Help ");

    sysop->keys("Home");
    ASSERT_TRUE(sysop->wait_for("F2=Lkout F3=Print F4=Page F5=DOS", 5)) << sysop->dump();
    EXPECT_EQ(sysop_row(24).substr(0, 22), "  Alt-  N=Next  X=Exit");
    auto shown = Clock::now();
    ASSERT_TRUE(sysop->wait_for("JOHN DOE", 35)) << sysop->dump();
    auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - shown).count();
    EXPECT_LE(took, 31) << "the legend stayed " << took << " s";
    EXPECT_EQ(caller_row_with("F2=Lkout"), 0) << "the status area is the sysop's alone";
}

// F10 at the menu: what the sysop types appears on the caller's screen and
// what the caller types on the sysop's; ESC at the sysop's keyboard ends it,
// and the menu comes back on both screens.
TEST_F(ConsoleOnTmux, F10ChatsWithTheCallerOnBothScreens) {
    start_call();
    if (HasFatalFailure()) return;
    sysop->keys("F10");
    ASSERT_TRUE(caller_sees("Sysop CHAT active at", 5000)) << received;
    ASSERT_TRUE(sysop->wait_for("Press (ESC) to exit chat mode.")) << sysop->dump();
    sysop_types("hello caller");
    ASSERT_TRUE(caller_screen_shows("hello caller", 5000)) << screen.dump();
    caller_types(" hi sysop");
    ASSERT_TRUE(sysop->wait_for("hello caller hi sysop")) << sysop->dump();
    caller_types("\x1b");  // the caller's ESC does not end the chat
    sysop_types("!");
    ASSERT_TRUE(caller_screen_shows("hello caller hi sysop!", 5000)) << screen.dump();
    ASSERT_TRUE(sysop->wait_for("hello caller hi sysop!")) << sysop->dump();
    EXPECT_EQ(received.find("Sysop CHAT ended"), std::string::npos);

    sysop->keys("Escape");
    ASSERT_TRUE(caller_sees("Sysop CHAT ended at", 5000)) << received;
    // The menu comes back on both screens, the chat's lines gone.
    ASSERT_TRUE(sysop->wait_until_gone("hello caller")) << sysop->dump();
    EXPECT_TRUE(sysop->wait_for("MENU ITEMS")) << sysop->dump();
    EXPECT_TRUE(sysop->wait_for("ENTER CHOICE")) << sysop->dump();
    ASSERT_TRUE(caller_screen_shows("ENTER CHOICE", 5000)) << screen.dump();
    EXPECT_EQ(caller_row_with("hello caller"), 0) << screen.dump();
    caller_types("6\r");
    EXPECT_EQ(exit_code(20), 0);
    std::string log = read_all(board / "PCB" / "CALLER.LOG");
    EXPECT_NE(log.find("      Sysop CHAT active at"), std::string::npos) << log;
}

// F5 while the caller is at a prompt: the sysop's shell runs a command and
// exits; the caller stays connected, what the caller typed meanwhile is
// kept, and the prompt is drawn again for the caller.
TEST_F(ConsoleOnTmux, F5RunsAShellWhileTheCallerWaitsAtAPrompt) {
    start_call();
    if (HasFatalFailure()) return;
    sysop->keys("M-i");
    ASSERT_TRUE(caller_sees("Input from what file:", 5000)) << received;
    std::size_t asked = received.size();
    sysop->keys("F5");
    ASSERT_TRUE(sysop->wait_for("Type EXIT to return to DRAWPICK")) << sysop->dump();
    ASSERT_TRUE(caller_sees("Sysop exited to DOS at", 5000, asked)) << received;
    caller_types("x");
    // The shell's own flags and its /proc line, read by built-ins so that
    // no other job holds the terminal meanwhile.
    fs::path mark = board / "shell-ran";
    sysop_types("read -r line < /proc/$$/stat; echo \"$- $line\" > " + shell_word(mark.string()) + "; exit");
    sysop->keys("Enter");
    ASSERT_TRUE(caller_sees("Sysop back from DOS at", 10000, asked)) << received;
    std::istringstream shell(read_all(mark));
    std::string flags, pid, name, state, ppid, pgrp, session, tty, tpgid;
    shell >> flags >> pid >> name >> state >> ppid >> pgrp >> session >> tty >> tpgid;
    EXPECT_NE(flags.find('i'), std::string::npos) << "an interactive shell: " << flags;
    EXPECT_EQ(tpgid, pgrp) << "the shell is the terminal's foreground job";
    std::size_t back = received.find("Sysop back from DOS at", asked);
    ASSERT_TRUE(caller_screen_shows("Input from what file: (Enter)=none? x", 5000)) << screen.dump();
    ASSERT_TRUE(sysop->wait_for("JOHN DOE")) << "the whole screen is drawn again\n" << sysop->dump();
    EXPECT_NE(sysop_row_with("Sysop back from DOS at"), 0) << sysop->dump();

    caller_types("\r");
    ASSERT_TRUE(caller_sees("\n", 5000, back));
    caller_types("6\r");
    EXPECT_EQ(exit_code(20), 0);
    std::string log = read_all(board / "PCB" / "CALLER.LOG");
    EXPECT_NE(log.find("      Sysop exited to DOS at"), std::string::npos) << log;
    EXPECT_NE(log.find("      Sysop back from DOS at"), std::string::npos) << log;
}

// A shell that dies without handing the terminal back (killed outright)
// still leaves the door its terminal: the door draws its screen again and
// the call goes on.
TEST_F(ConsoleOnTmux, AShellKilledOutrightLeavesTheDoorItsTerminal) {
    start_call();
    if (HasFatalFailure()) return;
    sysop->keys("F5");
    ASSERT_TRUE(sysop->wait_for("Type EXIT to return to DRAWPICK")) << sysop->dump();
    sysop_types("kill -9 $$");
    sysop->keys("Enter");
    ASSERT_TRUE(caller_sees("Sysop back from DOS at", 10000)) << received;
    // The menu is drawn again on both screens.
    ASSERT_TRUE(sysop->wait_for("ENTER CHOICE")) << sysop->dump();
    ASSERT_TRUE(sysop->wait_for("JOHN DOE")) << sysop->dump();
    sysop->keys("Home");
    EXPECT_TRUE(sysop->wait_for("F2=Lkout", 5)) << "the sysop's keys still reach the door\n" << sysop->dump();
    caller_types("6\r");
    EXPECT_EQ(exit_code(20), 0);
}

// The caller's line is watched while the sysop is in the shell: a caller
// who hangs up meanwhile is let go once the shell ends.
TEST_F(ConsoleOnTmux, ACallerWhoHangsUpDuringTheShellIsLetGoAfterIt) {
    start_call();
    if (HasFatalFailure()) return;
    sysop->keys("F5");
    ASSERT_TRUE(sysop->wait_for("Type EXIT to return to DRAWPICK")) << sysop->dump();
    ::close(caller);
    caller = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sysop_types("exit");
    sysop->keys("Enter");
    EXPECT_EQ(exit_code(30), 0) << sysop->dump();
    std::string log = read_all(board / "PCB" / "CALLER.LOG");
    EXPECT_NE(log.find("      Sysop back from DOS at"), std::string::npos) << log;
    EXPECT_NE(log.find("      Carrier Lost ..."), std::string::npos) << log;
}

// A board that ends the door while the sysop is in the shell (SIGHUP, as
// boards do before their kill) gets its files back at once: the shell is
// hung up as a shell whose terminal goes away, and the door takes its
// dropped road.
TEST_F(ConsoleOnTmux, ABoardsHangUpDuringTheShellEndsItAndTheCall) {
    start_call("PCB-G=1");
    if (HasFatalFailure()) return;
    std::string door_pid = test_support::output_of("pgrep -P " + std::to_string(sysop->pid()) + " -x drawpick");
    ASSERT_FALSE(door_pid.empty()) << "the door's process";
    sysop->keys("F5");
    ASSERT_TRUE(sysop->wait_for("Type EXIT to return to DRAWPICK")) << sysop->dump();
    // A shell that would not go of its own accord.
    sysop_types("trap '' HUP TERM");
    sysop->keys("Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto signalled = Clock::now();
    ASSERT_EQ(test_support::run("kill -HUP " + door_pid), 0);
    EXPECT_EQ(exit_code(10), 0) << sysop->dump();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
    EXPECT_LT(took, 3000) << "the board's files back before its kill";
    std::string log = read_all(board / "PCB" / "CALLER.LOG");
    EXPECT_NE(log.find("      Sysop exited to DOS at"), std::string::npos) << log;
    EXPECT_NE(log.find("Off Abnormally"), std::string::npos) << log;
    std::string drop = read_all(board / "PCB" / "PCBOARD.SYS");
    ASSERT_GE(drop.size(), 128u);
    EXPECT_EQ(drop.substr(9, 119), std::string(119, ' ')) << "nobody is logged in any more";
}

// F8 hangs up: the caller's line closes and the door hands the call back
// on its dropped road (here the door logs the caller off itself).
TEST_F(ConsoleOnTmux, F8EndsTheCallOnTheDroppedRoad) {
    start_call("PCB-G=1");
    if (HasFatalFailure()) return;
    std::string drop_before = read_all(board / "PCB" / "PCBOARD.SYS");
    sysop->keys("F8");
    EXPECT_TRUE(caller_line_closes(20000));
    EXPECT_EQ(exit_code(20), 0);
    std::string log = read_all(board / "PCB" / "CALLER.LOG");
    EXPECT_NE(log.find("      Automatic Disconnect Completed!"), std::string::npos) << log;
    EXPECT_NE(log.find("Off Abnormally"), std::string::npos) << log;
    EXPECT_EQ(received.find("Automatic Disconnect"), std::string::npos) << "logged, not shown";
    std::string drop = read_all(board / "PCB" / "PCBOARD.SYS");
    ASSERT_EQ(drop.size(), drop_before.size());
    EXPECT_EQ(drop.substr(9, 119), std::string(119, ' ')) << "nobody is logged in any more";
}

}  // namespace
