// The built door started the way a "stdio" board starts it: COM1=stdio,
// the caller on the door's standard input and output, a pseudo-terminal
// or a pair of pipes, against a copy of the demo board with a PCBOARD.SYS
// from make-pcboard-sys.  A whole pick and a normal exit, then a caller
// whose input ends (the carrier lost) on the dropped road; never a file
// written beside the drop file, and never the sysop's screen on the
// caller's line.
#include <gtest/gtest.h>

#include "support/door_caller.h"
#include "support/door_process.h"
#include "support/loopback.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using test_support::read_all;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Streams { pty, pipes };

std::string streams_name(Streams s) { return s == Streams::pty ? "PseudoTerminal" : "Pipes"; }
void PrintTo(Streams s, std::ostream* os) { *os << streams_name(s); }

class StdioBoardTest : public ::testing::TestWithParam<Streams> {
protected:
    fs::path board;
    pid_t door = -1;
    int from_door = -1;  // the caller's ends: what the door writes, and where the caller types
    int to_door = -1;
    int pty_slave = -1;  // kept, so that the pty's modes can be read after the door
    termios modes_before{};
    std::string received;
    std::string drop_before;
    std::set<std::string> files_before;

    void SetUp() override {
        char pattern[] = "/tmp/drawpick-stdio-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        board = pattern;
        fs::copy(fs::path(DRAWPICK_SOURCE_DIR) / "demo", board, fs::copy_options::recursive);
        fs::path tool = fs::path(DRAWPICK_BINARY_DIR) / "make-pcboard-sys";
        std::string command = tool.string() + " --users " + (board / "PCB" / "USERS").string() + " --out " +
                              (board / "PCB" / "PCBOARD.SYS").string() +
                              " --record 2 --time 30 --graphics N --connect 38400 --port 38400 >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        drop_before = read_all(board / "PCB" / "PCBOARD.SYS");
        files_before = pcb_files();
    }
    void TearDown() override {
        test_support::kill_door(door);
        if (to_door == from_door) to_door = -1;
        for (int fd : {from_door, to_door, pty_slave})
            if (fd >= 0) ::close(fd);
        std::error_code ec;
        fs::remove_all(board, ec);
    }

    std::set<std::string> pcb_files() {
        std::set<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(board / "PCB")) names.insert(e.path().filename());
        return names;
    }

    // The board starts the door with the caller's streams as its standard
    // input and output; TERM names a terminal the sysop's screen could be
    // drawn on, were the door to take the streams for the sysop's.
    void start_door(std::vector<std::string> extra_env = {}) {
        std::vector<std::string> env = {"DOSDRIVE_C=" + board.string(), "COM1=stdio", "PATH=/usr/bin:/bin",
                                        "TERM=xterm-256color"};
        for (std::string& e : extra_env) {
            // One given again replaces the first.
            std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(env, [&](const std::string& had) { return had.rfind(name, 0) == 0; });
            env.push_back(e);
        }
        int door_in = -1, door_out = -1;
        if (GetParam() == Streams::pty) {
            int master = -1;
            ASSERT_EQ(::openpty(&master, &pty_slave, nullptr, nullptr, nullptr), 0);
            ASSERT_EQ(::tcgetattr(pty_slave, &modes_before), 0);
            // Only the copies on the door's 0 and 1 are handed down.
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
            ::fcntl(pty_slave, F_SETFD, FD_CLOEXEC);
            from_door = to_door = master;
            door_in = door_out = pty_slave;
        } else {
            int in[2], out[2];
            ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
            ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
            door_in = in[0];
            to_door = in[1];
            from_door = out[0];
            door_out = out[1];
        }
        door = test_support::start_built_door_on_stdio(board.string(), env, {"DRAWPICK.CFG", "C:\\PCB"}, door_in,
                                                       door_out);
        ASSERT_GT(door, 0);
        if (GetParam() == Streams::pipes) {
            ::close(door_in);
            ::close(door_out);
        }
    }
    void send(const std::string& keys) {
        ASSERT_EQ(::write(to_door, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    void answer_the_ansi_question() {
        ASSERT_TRUE(test_support::read_until(from_door, received, "\x1b[6n", 20000)) << received;
        send("\x1b[24;80R");
    }
    // The caller's input ends: the pty's far end closes, or the pipe to the door.
    void end_input() {
        ::close(to_door);
        if (to_door == from_door) from_door = -1;
        to_door = -1;
    }
    int wait_for_door(int limit_ms) { return test_support::wait_for_door_end(door, from_door, received, limit_ms); }

    void expect_nothing_beside_the_drop_file() {
        EXPECT_EQ(pcb_files(), files_before);
        EXPECT_FALSE(fs::exists(board / "DOOR" / "$door.err")) << read_all(board / "DOOR" / "$door.err");
    }
};

TEST_P(StdioBoardTest, AWholePickAndANormalExit) {
    start_door();
    if (HasFatalFailure()) return;
    answer_the_ansi_question();
    if (HasFatalFailure()) return;
    test_support::play_a_pick_from_the_menu(from_door, received, to_door);
    if (HasFatalFailure()) return;
    EXPECT_EQ(wait_for_door(20000), 0) << received;
    expect_nothing_beside_the_drop_file();
    std::string drop = read_all(board / "PCB" / "PCBOARD.SYS");
    EXPECT_EQ(drop.size(), drop_before.size());
    EXPECT_EQ(drop.substr(0, 9), drop_before.substr(0, 9));  // still logged in: the board takes the call back
    // The sysop's screen was never drawn on the caller's line.
    EXPECT_EQ(received.find("\x1b[?1049h"), std::string::npos);
    if (GetParam() == Streams::pty) {
        // The pty is left in the modes the board gave it, and blocking (the
        // door's descriptors share the board's open file).
        EXPECT_EQ(::fcntl(pty_slave, F_GETFL) & O_NONBLOCK, 0);
        termios after{};
        ASSERT_EQ(::tcgetattr(pty_slave, &after), 0);
        EXPECT_EQ(after.c_lflag, modes_before.c_lflag);
        EXPECT_EQ(after.c_iflag, modes_before.c_iflag);
        EXPECT_EQ(after.c_oflag, modes_before.c_oflag);
    }
}

TEST_P(StdioBoardTest, TheEndOfInputIsACallerWhoHungUp) {
    start_door({"PCB-G=1"});
    if (HasFatalFailure()) return;
    answer_the_ansi_question();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(test_support::read_until(from_door, received, "MENU ITEMS", 20000)) << received;
    auto hung_up = Clock::now();
    end_input();
    EXPECT_EQ(wait_for_door(30000), 0);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hung_up).count();
    EXPECT_LT(took, 3000) << "the door took " << took << " ms to let a gone caller go";
    expect_nothing_beside_the_drop_file();
    std::string drop = read_all(board / "PCB" / "PCBOARD.SYS");
    ASSERT_EQ(drop.size(), drop_before.size());
    EXPECT_EQ(drop.substr(9, 119), std::string(119, ' '));  // the dropped road: nobody logged in
    std::string log = read_all(board / "PCB" / "CALLER.LOG");
    EXPECT_NE(log.find("Off Abnormally"), std::string::npos) << log;
}

// A board that starts the door with its standard input closed: the
// sysop's mistake, reported as a bad line setting.
using StdioClosedInputTest = StdioBoardTest;

TEST_P(StdioClosedInputTest, IsAFatalErrorThatNamesTheSetting) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    from_door = out[0];
    door = test_support::start_built_door_on_stdio(
        board.string(), {"DOSDRIVE_C=" + board.string(), "COM1=stdio", "PATH=/usr/bin:/bin"},
        {"DRAWPICK.CFG", "C:\\PCB"}, -1, out[1]);
    ::close(out[1]);
    ASSERT_GT(door, 0);
    EXPECT_EQ(wait_for_door(40000), 99);
    std::string err = read_all(board / "DOOR" / "$door.err");
    EXPECT_NE(err.find(" Error: Line COM1=stdio: standard input or output is not open"), std::string::npos) << err;
    EXPECT_EQ(read_all(board / "PCB" / "PCBOARD.SYS"), drop_before);
    EXPECT_EQ(pcb_files(), files_before);
}

// telnet:stdio is for pipes or a socket: on a pseudo-terminal the telnet
// side is the board's, and the setting is refused, not ignored.
using StdioTelnetOnATerminalTest = StdioBoardTest;

TEST_P(StdioTelnetOnATerminalTest, IsAFatalErrorThatNamesTheSetting) {
    start_door({"COM1=telnet:stdio"});
    if (HasFatalFailure()) return;
    EXPECT_EQ(wait_for_door(40000), 99);
    std::string err = read_all(board / "DOOR" / "$door.err");
    EXPECT_NE(err.find(" Error: Line COM1=telnet:stdio: telnet: is spoken on a socket or pipes, not on a terminal"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_all(board / "PCB" / "PCBOARD.SYS"), drop_before);
}

INSTANTIATE_TEST_SUITE_P(Streams, StdioTelnetOnATerminalTest, ::testing::Values(Streams::pty),
                         [](const ::testing::TestParamInfo<Streams>& info) { return streams_name(info.param); });

INSTANTIATE_TEST_SUITE_P(Streams, StdioClosedInputTest, ::testing::Values(Streams::pipes),
                         [](const ::testing::TestParamInfo<Streams>& info) { return streams_name(info.param); });

INSTANTIATE_TEST_SUITE_P(Streams, StdioBoardTest, ::testing::Values(Streams::pty, Streams::pipes),
                         [](const ::testing::TestParamInfo<Streams>& info) { return streams_name(info.param); });

}  // namespace
