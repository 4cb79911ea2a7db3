// The built door on real lines, started as a board starts it against a copy
// of the demo board: a caller on a listen: line who answers the ANSI
// question, picks numbers and leaves; a caller who hangs up at the menu; a
// pty pair as a null-modem cable; and Debian's telnet client under tmux on a
// telnet:listen: line.
#include <gtest/gtest.h>

#include "support/door_caller.h"
#include "support/door_process.h"
#include "support/loopback.h"
#include "support/shell.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::free_port;
using test_support::connect_to;
using test_support::read_all;
inline std::string run(const std::string& command) { return test_support::output_of(command); }

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Whether something listens on the loopback port (from /proc/net/tcp, so
// that looking does not take the door's one caller).
bool listening(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char want[8];
    std::snprintf(want, sizeof want, ":%04X", port);
    while (std::getline(in, line))
        if (line.find(want) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
    return false;
}

bool wait_listening(int port, int limit_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < end) {
        if (listening(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// What the caller's line is: a listen: line, a TCP socket the board hands
// down as fd:5 with the system's defaults, or the door's standard input and
// output (a pair of pipes, a pseudo-terminal, a TCP socket).
enum class LineKind { listen, handed_socket, stdio_pipes, stdio_pty, stdio_socket };

// How much longer than a plain echo loop's echo the door's answer to a key
// may take.  A sanitizer's build makes the door's own work slower, not the
// way through the system.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double key_echo_ratio = 3.0;
#else
constexpr double key_echo_ratio = 1.3;
#endif

class LineCallTest : public ::testing::Test {
protected:
    fs::path board;
    pid_t door = -1;
    int line = -1;          // the caller's end
    std::string received;   // everything the caller got
    int to_door = -1;       // where the caller types, when not the line itself

    void SetUp() override {
        char pattern[] = "/tmp/drawpick-line-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        board = pattern;
        fs::copy(fs::path(DRAWPICK_SOURCE_DIR) / "demo", board, fs::copy_options::recursive);
        fs::path tool = fs::path(DRAWPICK_BINARY_DIR) / "make-pcboard-sys";
        ASSERT_TRUE(fs::exists(tool)) << "build make-pcboard-sys first";
        // A caller whose graphics are not known: the door asks the terminal.
        std::string command = tool.string() + " --users " + (board / "PCB" / "USERS").string() + " --out " +
                              (board / "PCB" / "PCBOARD.SYS").string() +
                              " --record 2 --time 30 --graphics N --connect 38400 --port 38400 >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        drop_before = read_all(board / "PCB" / "PCBOARD.SYS");
    }
    void TearDown() override {
        if (door > 0) {
            ::kill(door, SIGKILL);
            ::waitpid(door, nullptr, 0);
        }
        if (line >= 0) ::close(line);
        if (to_door >= 0 && to_door != line) ::close(to_door);
        std::error_code ec;
        fs::remove_all(board, ec);
    }
    std::string drop_before;

    // Starts the door as the board would, with COM1 as given.
    void start_door(const std::string& com1, std::vector<std::string> extra_env = {}) {
        ASSERT_TRUE(fs::exists(fs::path(DRAWPICK_BINARY_DIR) / "drawpick"));
        std::vector<std::string> env = {"DOSDRIVE_C=" + board.string(), "COM1=" + com1, "PATH=/usr/bin:/bin",
                                        "TERM=dumb"};
        for (std::string& e : extra_env) env.push_back(e);
        door = test_support::start_built_door(board.string(), env);
        ASSERT_GE(door, 0);
    }

    // Line n of PCBOARD.DAT (from 1) becomes text.
    void set_pcboard_dat_line(int n, const std::string& text) {
        fs::path dat = board / "PCB" / "PCBOARD.DAT";
        std::string all = read_all(dat);
        std::size_t at = 0;
        for (int i = 1; i < n; ++i) at = all.find('\n', at) + 1;
        all.replace(at, all.find('\r', at) - at, text);
        std::ofstream(dat, std::ios::binary | std::ios::trunc) << all;
    }

    // The door started on a line of the kind given, with the caller at the
    // other end (its keys go to to_door when that is not the line).
    void start_on(LineKind kind) {
        std::vector<std::string> env = {"DOSDRIVE_C=" + board.string(), "PATH=/usr/bin:/bin", "TERM=dumb", "PCB-G=1"};
        std::vector<std::string> words = {"DRAWPICK.CFG", "C:\\PCB"};
        if (kind == LineKind::listen) {
            start_listening_door({"PCB-G=1"});
            return;
        }
        if (kind == LineKind::handed_socket || kind == LineKind::stdio_socket) {
            int port = 0;
            int ls = test_support::listen_on_loopback(port);
            ASSERT_GE(ls, 0);
            line = connect_to(port);
            int handed = ::accept(ls, nullptr, nullptr);
            ::close(ls);
            ASSERT_GE(handed, 0);
            ::fcntl(handed, F_SETFD, FD_CLOEXEC);
            if (kind == LineKind::handed_socket) {
                env.push_back("COM1=fd:5");
                door = test_support::start_built_door_with(board.string(), env, words, handed, 5);
            } else {
                env.push_back("COM1=stdio");
                door = test_support::start_built_door_on_stdio(board.string(), env, words, handed, handed);
            }
            ::close(handed);
        } else if (kind == LineKind::stdio_pipes) {
            int in[2], out[2];
            ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
            ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
            env.push_back("COM1=stdio");
            door = test_support::start_built_door_on_stdio(board.string(), env, words, in[0], out[1]);
            ::close(in[0]);
            ::close(out[1]);
            line = out[0];
            to_door = in[1];
        } else {
            int master = -1, slave = -1;
            ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
            ::fcntl(slave, F_SETFD, FD_CLOEXEC);
            env.push_back("COM1=stdio");
            door = test_support::start_built_door_on_stdio(board.string(), env, words, slave, slave);
            ::close(slave);
            line = master;
        }
        ASSERT_GT(door, 0);
    }

    // The door on a listen: line, and the caller connected to it.
    void start_listening_door(std::vector<std::string> extra_env = {}) {
        int port = free_port();
        start_door("listen:127.0.0.1:" + std::to_string(port), std::move(extra_env));
        ASSERT_TRUE(wait_listening(port, 20000)) << "the door did not wait for a caller";
        line = connect_to(port);
        ASSERT_GE(line, 0);
    }

    // Reads until the text has come (true), the line closes or the time
    // is over.
    bool read_until(const std::string& text, int limit_ms, std::size_t from = 0) {
        return test_support::read_until(line, received, text, limit_ms, from);
    }
    void send(const std::string& keys) { ASSERT_EQ(::write(line, keys.data(), keys.size()), ssize_t(keys.size())); }

    // The door's exit code once it has ended (-1 when not within the time).
    int wait_for_door(int limit_ms) { return test_support::wait_for_door_end(door, line, received, limit_ms); }

    // A call in which a word typed at the more prompt of a long menu screen
    // runs a program through the sysop's translation file (below).
    void run_a_translated_program(const std::string& com1_prefix, const std::string& seen_as);

    // The caller's side of a whole call: answers the ANSI question with a
    // cursor position, picks Fantasy 5 numbers, goes back to the menu and
    // leaves.
    void play_a_pick() {
        ASSERT_TRUE(read_until("\x1b[6n", 20000)) << "no ANSI question:\n" << received;
        send("\x1b[24;80R");
        test_support::play_a_pick_from_the_menu(line, received);
    }
};

TEST_F(LineCallTest, ACallerOnAListenLinePlaysAPickAndLeaves) {
    start_listening_door();
    if (HasFatalFailure()) return;
    play_a_pick();
    if (HasFatalFailure()) return;
    EXPECT_EQ(wait_for_door(20000), 0);
    std::string drop = read_all(board / "PCB" / "PCBOARD.SYS");
    EXPECT_EQ(drop.size(), drop_before.size());
    EXPECT_EQ(drop.substr(0, 9), drop_before.substr(0, 9));  // still logged in: the board takes the call back
    EXPECT_FALSE(fs::exists(board / "DOOR" / "$door.err"));
}

// A door configuration whose first line asks for a FOSSIL driver: the same
// call through the FOSSIL interface on INT 14h.
TEST_F(LineCallTest, ACallerPlaysAPickThroughTheFossilDriver) {
    {
        std::ofstream config(board / "DOOR" / "DRAWPICK.CFG", std::ios::binary | std::ios::trunc);
        config << "FOSSIL DRIVER\r\n";
    }
    start_listening_door();
    if (HasFatalFailure()) return;
    play_a_pick();
    if (HasFatalFailure()) return;
    EXPECT_EQ(wait_for_door(20000), 0);
    EXPECT_FALSE(fs::exists(board / "DOOR" / "$door.err"));
    EXPECT_EQ(read_all(board / "PCB" / "PCBOARD.SYS").size(), drop_before.size());
}

// The same configuration on a machine without a FOSSIL driver: the door
// says so and ends as a failed door.
TEST_F(LineCallTest, AFossilDoorWithoutItsDriverEndsWithTheFatalError) {
    {
        std::ofstream config(board / "DOOR" / "DRAWPICK.CFG", std::ios::binary | std::ios::trunc);
        config << "FOSSIL DRIVER\r\n";
    }
    start_listening_door({"NOFOSSIL=ON"});
    if (HasFatalFailure()) return;
    EXPECT_EQ(wait_for_door(40000), 99);
    std::string err = read_all(board / "DOOR" / "$door.err");
    EXPECT_NE(err.find("FOSSIL driver not present! COM channel: 1"), std::string::npos) << err;
}

TEST_F(LineCallTest, ACallerWhoHangsUpAtTheMenuEndsTheDoorPromptly) {
    start_listening_door({"PCB-G=1"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(read_until("\x1b[6n", 20000));
    send("\x1b[24;80R");
    ASSERT_TRUE(read_until("MENU ITEMS", 10000));
    ::close(line);
    line = -1;
    auto hung_up = Clock::now();
    EXPECT_EQ(wait_for_door(30000), 0);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hung_up).count();
    // Nobody sees the farewell, and nothing waits on the line that is gone
    // (the timing of every kind of line is CallerGoneTest's).  Waiting out
    // the farewell took over 6 s; the margin is for a loaded machine.
    EXPECT_LT(took, 3000) << "the door took " << took << " ms to let a gone caller go";
    std::string drop = read_all(board / "PCB" / "PCBOARD.SYS");
    ASSERT_EQ(drop.size(), drop_before.size());
    EXPECT_EQ(drop.substr(9, 119), std::string(119, ' '));  // the dropped road: nobody logged in
    std::string log = read_all(board / "PCB" / "CALLER.LOG");
    EXPECT_NE(log.find("Off Abnormally"), std::string::npos) << log;
}

// How the call ends in the hang-up tests: the caller hangs up (closes the
// connection, or ends the door's input), or the board sends its signal.
enum class CallEnd { caller_hangs_up, sighup, sigterm };

struct CallerGoneCase {
    const char* name;
    LineKind line;
    CallEnd end;
    bool off_hook;  // PCBOARD.DAT says to take the modem off the hook after a drop
};

void PrintTo(const CallerGoneCase& c, std::ostream* os) { *os << c.name; }

class CallerGoneTest : public LineCallTest, public ::testing::WithParamInterface<CallerGoneCase> {
protected:

    // The door's exit code and how long after `since` it came (-1 when it
    // did not end within limit_ms); what the door sends meanwhile is read.
    std::pair<int, long> exit_after(Clock::time_point since, int limit_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (Clock::now() < end) {
            int status = 0;
            if (::waitpid(door, &status, WNOHANG) == door) {
                long took = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
                door = -1;
                return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), took};
            }
            pollfd p{line, POLLIN, 0};
            if (line >= 0 && ::poll(&p, 1, 2) > 0) {
                char buf[4096];
                if (::read(line, buf, sizeof buf) <= 0) {
                    ::close(line);
                    line = -1;
                }
            } else if (line < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return {-1, -1};
    }
};

// A network or stdio line has no modem: once the caller is known to be
// gone (the connection closed, the input ended, the board's signal) the
// door neither confirms the loss for a second nor hangs up or takes a
// modem off the hook, and the board has its files back at once.
TEST_P(CallerGoneTest, TheBoardHasItsFilesBackAtOnce) {
    const CallerGoneCase& c = GetParam();
    if (c.off_hook) set_pcboard_dat_line(61, "-1");
    start_on(c.line);
    if (HasFatalFailure()) return;
    int keys = to_door >= 0 ? to_door : line;
    ASSERT_TRUE(read_until("\x1b[6n", 20000)) << received;
    ASSERT_EQ(::write(keys, "\x1b[24;80R", 9), 9);
    ASSERT_TRUE(read_until("MENU ITEMS", 10000)) << received;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the door waits for a key
    auto gone = Clock::now();
    if (c.end == CallEnd::caller_hangs_up) {
        ::close(keys);
        if (keys == line) line = -1;
        if (keys == to_door) to_door = -1;
    } else {
        ::kill(door, c.end == CallEnd::sighup ? SIGHUP : SIGTERM);
    }
    auto [code, took] = exit_after(gone, 30000);
    EXPECT_EQ(code, 0);
    // The aim is 0.3 s; the margin is for a loaded machine and a sanitizer's
    // build, and still well under the second that confirming the loss took.
    EXPECT_LT(took, 700) << "the door took " << took << " ms to give the board its files";
    std::string drop = read_all(board / "PCB" / "PCBOARD.SYS");
    ASSERT_EQ(drop.size(), drop_before.size());
    EXPECT_EQ(drop.substr(9, 119), std::string(119, ' '));  // the dropped road, logged off by the door
    std::string log = read_all(board / "PCB" / "CALLER.LOG");
    EXPECT_NE(log.find("Off Abnormally"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CallerGoneTest,
    ::testing::Values(CallerGoneCase{"ListenCallerHangsUpWithOffHook", LineKind::listen, CallEnd::caller_hangs_up, true},
                      CallerGoneCase{"ListenCallerHangsUp", LineKind::listen, CallEnd::caller_hangs_up, false},
                      CallerGoneCase{"ListenSighupWithOffHook", LineKind::listen, CallEnd::sighup, true},
                      CallerGoneCase{"HandedSocketCallerHangsUpWithOffHook", LineKind::handed_socket,
                                 CallEnd::caller_hangs_up, true},
                      CallerGoneCase{"StdioPipesInputEndsWithOffHook", LineKind::stdio_pipes, CallEnd::caller_hangs_up,
                                 true},
                      CallerGoneCase{"StdioPtySigtermWithOffHook", LineKind::stdio_pty, CallEnd::sigterm, true}),
    [](const ::testing::TestParamInfo<CallerGoneCase>& info) { return std::string(info.param.name); });

// A plain echo loop on a loopback port of its own, in a child process
// that ends when its caller hangs up; the caller's end of the connection.
int start_echo_loop(pid_t& child) {
    int port = 0;
    int ls = test_support::listen_on_loopback(port);
    if (ls < 0) return -1;
    child = ::fork();
    if (child == 0) {
        int s = ::accept(ls, nullptr, nullptr);
        char k;
        while (::read(s, &k, 1) == 1)
            if (::write(s, &k, 1) != 1) break;
        ::_exit(0);
    }
    ::close(ls);
    return connect_to(port);
}

// Reads from fd until want bytes have come; the bytes ("" when the line
// closes or five seconds pass).
std::string read_exactly(int fd, std::size_t want) {
    std::string got;
    char buf[256];
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return {};
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
        if (n <= 0) return {};
        got.append(buf, std::size_t(n));
    }
    return got;
}

class KeyEchoTest : public LineCallTest, public ::testing::WithParamInterface<LineKind> {};

// What the door sends in answer to a key is at the caller about as soon as
// a plain echo loop's echo, on a socket the board hands over with the
// system's defaults too: the door sets its own socket options on it, and
// its whole answer (the cursor placed, the digit, the cursor back) leaves
// in one send, so that no part of it waits for the caller's acknowledgement
// of another.  One caller takes turns between the door and the echo loop,
// so that both meet the machine in the same state.
TEST_P(KeyEchoTest, AKeyAtTheMenuIsAnsweredAsFastAsAnEchoLoopEchoes) {
    start_on(GetParam());
    if (HasFatalFailure()) return;
    int keys = to_door >= 0 ? to_door : line;
    ASSERT_TRUE(read_until("\x1b[6n", 20000)) << received;
    ASSERT_EQ(::write(keys, "\x1b[24;80R", 9), 9);
    ASSERT_TRUE(read_until("ENTER CHOICE", 10000)) << received;
    ASSERT_TRUE(read_until("\x1b[16;48f", 10000, received.find("ENTER CHOICE"))) << received;  // the menu is up
    pid_t echo_child = -1;
    int echo = start_echo_loop(echo_child);
    ASSERT_GE(echo, 0);
    auto round_trip = [&](int to, int from, char key, const std::string& answer) {
        auto t0 = Clock::now();
        EXPECT_EQ(::write(to, &key, 1), 1);
        std::string got = read_exactly(from, answer.size());
        double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        EXPECT_EQ(got, answer);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return us;
    };
    // The medians of one run of keys: the door's answer and the echo.
    auto measure = [&](int count) {
        std::vector<double> door_us, echo_us;
        for (int i = 0; i < count && !HasFailure(); ++i) {
            char digit = char('1' + i % 5);
            std::string answer = std::string("\x1b[16;48f") + digit + "\x1b[16;48f";
            if (i % 2 == 0) {
                door_us.push_back(round_trip(keys, line, digit, answer));
                echo_us.push_back(round_trip(echo, echo, digit, std::string(1, digit)));
            } else {
                echo_us.push_back(round_trip(echo, echo, digit, std::string(1, digit)));
                door_us.push_back(round_trip(keys, line, digit, answer));
            }
        }
        std::sort(door_us.begin(), door_us.end());
        std::sort(echo_us.begin(), echo_us.end());
        return std::pair<double, double>{door_us[door_us.size() / 2], echo_us[echo_us.size() / 2]};
    };
    measure(20);  // both warmed up first
    // A disturbed moment of a shared machine can fall on one run of keys;
    // three runs that all miss are the door's.
    std::string runs;
    bool within = false;
    for (int run = 0; run < 3 && !within && !HasFailure(); ++run) {
        auto [door, plain] = measure(150);
        runs += " " + std::to_string(int(door)) + " us against " + std::to_string(int(plain)) + " us;";
        within = door < plain * key_echo_ratio;
    }
    ::close(echo);
    ::waitpid(echo_child, nullptr, 0);
    EXPECT_TRUE(within) << "the door's answer against the echo, the medians of each run:" << runs;
}

INSTANTIATE_TEST_SUITE_P(Lines, KeyEchoTest, ::testing::Values(LineKind::handed_socket, LineKind::stdio_socket),
                         [](const ::testing::TestParamInfo<LineKind>& info) {
                             return info.param == LineKind::handed_socket ? "HandedSocket" : "StdioOnASocket";
                         });

TEST_F(LineCallTest, APtyPairServesAsANullModemCable) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    line = master;
    start_door(name);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(read_until("\x1b[6n", 20000)) << received;
    ::close(slave);  // from now on only the door holds the cable's far end
    received.clear();
    send("\x1b[24;80R");
    ASSERT_TRUE(read_until("MENU ITEMS", 10000)) << received;
    send("6\r");
    EXPECT_EQ(wait_for_door(20000), 0);
}

// Reads the resident size of a process in kilobytes (-1 when it is gone).
long resident_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// How far the door's resident size may grow while a caller floods it.  A
// sanitizer's shadow memory and allocator pools grow with what the door
// touches, so a sanitized door gets more room, still far below what is
// offered.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long growth_limit_kb = 8192;
#else
constexpr long growth_limit_kb = 1024;
#endif

// A telnet caller who sends negotiation without end and never reads the
// answers: the answers wait in the door's outgoing queue, and once that is
// full the door reads no more, so its memory stays where it was; the
// board's hang-up still ends the call at once.
TEST_F(LineCallTest, ATelnetCallerWhoNegotiatesForEverAndNeverReadsCostsNoMemory) {
    int port = free_port();
    start_door("telnet:listen:127.0.0.1:" + std::to_string(port));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_listening(port, 20000));
    line = connect_to(port);
    ASSERT_GE(line, 0);
    ASSERT_TRUE(read_until("\x1b[6n", 20000));
    send("\x1b[24;80R");
    ASSERT_TRUE(read_until("MENU ITEMS", 10000)) << received;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long before = resident_kb(door);
    ASSERT_GT(before, 0);

    // IAC DO 99, an option nobody knows: each one is answered IAC WONT 99.
    std::string burst;
    for (int i = 0; i < 20000; ++i) burst += "\xFF\xFD\x63";
    const std::size_t goal = std::size_t(100) << 20;
    std::size_t sent = 0;
    ::fcntl(line, F_SETFL, ::fcntl(line, F_GETFL) | O_NONBLOCK);
    auto stalled_since = Clock::now();
    while (sent < goal && Clock::now() - stalled_since < std::chrono::seconds(2)) {
        pollfd p{line, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::send(line, burst.data(), burst.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            stalled_since = Clock::now();
        }
    }
    long after = resident_kb(door);
    EXPECT_LT(after - before, growth_limit_kb) << "resident " << before << " kB before, " << after << " kB after "
                                    << (sent >> 20) << " MB of negotiation";

    auto signalled = Clock::now();
    ::kill(door, SIGHUP);
    EXPECT_EQ(wait_for_door(10000), 0);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
    EXPECT_LT(took, 2000) << "the door took " << took << " ms to end after the board's hang-up";
}

// A COMn setting that cannot give a line is the sysop's mistake, not a
// caller who hung up: the door ends as a failed door with a report that
// names the setting and the reason, and gives the board its files back as
// they were.
struct BadLine {
    const char* name;
    const char* setting;  // {busy}: a port something else listens on; {free}: one nobody does; {pty}: a terminal
    const char* reason;
};

void PrintTo(const BadLine& c, std::ostream* os) { *os << "COM1=" << c.setting; }

class BadLineTest : public LineCallTest, public ::testing::WithParamInterface<BadLine> {};

TEST_P(BadLineTest, EndsWithAFatalReportNamingTheSettingAndTheReason) {
    const BadLine& c = GetParam();
    // Something else listens on one port; another is free.
    int busy_port = 0;
    int busy = test_support::listen_on_loopback(busy_port);
    ASSERT_GE(busy, 0);
    int master = -1, slave = -1;
    char pty[128];
    ASSERT_EQ(::openpty(&master, &slave, pty, nullptr, nullptr), 0);
    std::string setting = c.setting;
    for (auto [mark, value] : {std::pair<std::string, std::string>{"{busy}", std::to_string(busy_port)},
                               {"{free}", std::to_string(free_port())},
                               {"{pty}", pty}}) {
        std::size_t at = setting.find(mark);
        if (at != std::string::npos) setting.replace(at, mark.size(), value);
    }
    // This test program's own descriptor 7, if it has one, is not handed down.
    if (::fcntl(7, F_GETFD) >= 0) ::fcntl(7, F_SETFD, FD_CLOEXEC);
    std::string users_before = read_all(board / "PCB" / "USERS");
    std::string log_before = read_all(board / "PCB" / "CALLER.LOG");

    start_door(setting);
    if (HasFatalFailure()) return;
    EXPECT_EQ(wait_for_door(40000), 99);
    ::close(busy);
    ::close(master);
    ::close(slave);

    std::string err = read_all(board / "DOOR" / "$door.err");
    EXPECT_NE(err.find(" Error: Line COM1=" + setting + ": " + c.reason), std::string::npos) << err;
    EXPECT_EQ(read_all(board / "PCB" / "PCBOARD.SYS"), drop_before);
    EXPECT_EQ(read_all(board / "PCB" / "USERS"), users_before);
    std::string log = read_all(board / "PCB" / "CALLER.LOG").substr(log_before.size());
    EXPECT_EQ(log.find("Carrier Lost"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: Line COM1="), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BadLineTest,
    ::testing::Values(BadLine{"NoSuchDevice", "bogus", "cannot open: No such file or directory"},
                      BadLine{"NoSuchDevicePath", "/dev/nonexistent", "cannot open: No such file or directory"},
                      BadLine{"DescriptorNotOpen", "fd:7", "descriptor 7 is not open"},
                      BadLine{"NoSuchAddress", "telnet:listen:bad:host:99", "no such address: "},
                      BadLine{"ListenPortInUse", "listen:127.0.0.1:{busy}", "cannot listen: Address already in use"},
                      BadLine{"ConnectionRefused", "tcp:127.0.0.1:{free}", "cannot connect: Connection refused"},
                      // A port past the last one is not taken as another, nor 0 as "any".
                      BadLine{"ListenPortOutOfRange", "listen:127.0.0.1:99999",
                              "listen: port 99999 is out of range (1 to 65535)"},
                      BadLine{"TcpPortZero", "tcp:127.0.0.1:0", "tcp: port 0 is out of range (1 to 65535)"},
                      BadLine{"TelnetOnATerminal", "telnet:{pty}",
                              "telnet: is spoken on a socket or pipes, not on a terminal"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return std::string(info.param.name); });

// Debian's telnet client, at a terminal that tmux provides: it gets
// character mode and no local echo, and the call goes as with any caller.
TEST_F(LineCallTest, TelnetClientUnderTmux) {
    if (run("command -v tmux >/dev/null && command -v telnet >/dev/null && echo yes").find("yes") == std::string::npos)
        GTEST_SKIP() << "tmux or telnet missing";
    int port = free_port();
    start_door("telnet:listen:127.0.0.1:" + std::to_string(port));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_listening(port, 20000));
    std::string tmux = "tmux -L drawpick-line-" + std::to_string(::getpid());
    run(tmux + " -f /dev/null new-session -d -x 80 -y 25 'telnet 127.0.0.1 " + std::to_string(port) +
        "; sleep 30'");
    auto screen = [&] { return run(tmux + " capture-pane -p -J"); };
    auto wait_for = [&](const std::string& text, int limit_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (Clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    bool menu = wait_for("MENU ITEMS", 20000);
    EXPECT_TRUE(menu) << screen();
    if (menu) {
        run(tmux + " send-keys 2");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run(tmux + " send-keys Enter");
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        run(tmux + " send-keys Enter");
        EXPECT_TRUE(wait_for("FOR MAIN MENU", 10000)) << screen();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string before = screen();
        run(tmux + " send-keys '#'");  // the card screen ignores it; a local echo would show it
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(screen(), before);
        run(tmux + " send-keys Enter");
        EXPECT_TRUE(wait_for("MENU ITEMS", 10000)) << screen();
        run(tmux + " send-keys 6 Enter");
        EXPECT_EQ(wait_for_door(20000), 0);
        EXPECT_TRUE(wait_for("Connection closed by foreign host", 5000)) << screen();
    }
    run(tmux + " kill-server 2>/dev/null");
}

// A sysop's translation at the more prompt of a long menu screen runs a
// program that talks with the caller over its standard input and output
// and leaves a result file; the call then goes on as before.
void LineCallTest::run_a_translated_program(const std::string& com1_prefix, const std::string& seen_as) {
    {
        std::ofstream scr(board / "DOOR" / "DRAWPICK.SCR", std::ios::binary | std::ios::trunc);
        scr << "\x1b[2J";
        for (int i = 1; i <= 40; ++i) scr << "Line " << i << " of a long menu screen\r\n";
        std::ofstream translations(board / "DOOR" / "LNTXMORE", std::ios::binary);
        translations << "; a game at the more prompt\r\n0 QUIZ EXEC-C:\\DOOR\\QUIZ.SH  ; the rest is a comment\r\n";
        // The program: asks, reads the caller's line, answers, and leaves a
        // result file at the root of drive C.
        std::ofstream quiz(board / "DOOR" / "QUIZ.SH", std::ios::binary);
        quiz << "#!/bin/sh\n"
                "printf 'Guess a number: '\n"
                "guess=\n"
                "while c=$(dd bs=1 count=1 2>/dev/null) && [ -n \"$c\" ] && [ \"$c\" != \"$(printf '\\r')\" ]; do\n"
                "    guess=$guess$c\n"
                "done\n"
                "printf '\\r\\nYou said %s.\\r\\n' \"$guess\"\n"
                "echo 'for the sysop only' >&2\n"
                "printf 'The program had its caller on %s.\\r\\n' \"$COM1\" > \"$DOSDRIVE_C\"/'$DOOR.RES'\n"
                "sleep 1\n";
    }
    fs::permissions(board / "DOOR" / "QUIZ.SH", fs::perms::owner_exec, fs::perm_options::add);
    std::string users_before = read_all(board / "PCB" / "USERS");
    int port = free_port();
    start_door(com1_prefix + "listen:127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(wait_listening(port, 20000)) << "the door did not wait for a caller";
    line = connect_to(port);
    ASSERT_GE(line, 0);
    ASSERT_TRUE(read_until("\x1b[6n", 20000)) << received;
    send("\x1b[24;80R");
    ASSERT_TRUE(read_until("More:", 10000)) << received;
    EXPECT_EQ(received.find("Line 30 of"), std::string::npos);  // the screen stopped at its page
    std::size_t at = received.size();
    send("quiz\r");
    ASSERT_TRUE(read_until("Guess a number: ", 10000, at)) << received.substr(at);
    send("42\r");
    ASSERT_TRUE(read_until("You said 42.", 10000, at)) << received.substr(at);
    // Typed while the program still runs, but not read by it: the door's.
    send("6");
    ASSERT_TRUE(read_until("The program had its caller on " + seen_as + ".", 10000, at)) << received.substr(at);
    std::string after = received.substr(at);
    std::size_t said = after.find("You said 42."), result = after.find("The program had its caller");
    EXPECT_LT(said, result);
    std::size_t bell = after.rfind('\a', result);
    EXPECT_TRUE(bell != std::string::npos && bell > said) << after;  // the door's beep before its result file
    EXPECT_EQ(received.find("for the sysop only"), std::string::npos);
    ASSERT_TRUE(read_until("MENU ITEMS", 10000, at)) << received.substr(at);
    EXPECT_FALSE(fs::exists(board / "$DOOR.RES"));
    send("\r");
    EXPECT_EQ(wait_for_door(20000), 0) << received.substr(at);
    EXPECT_EQ(read_all(board / "PCB" / "PCBOARD.SYS").substr(0, 9), drop_before.substr(0, 9));
    EXPECT_EQ(read_all(board / "PCB" / "PCBOARD.SYS").size(), drop_before.size());
    EXPECT_EQ(read_all(board / "PCB" / "USERS").size(), users_before.size());
    EXPECT_FALSE(fs::exists(board / "DOOR" / "$door.err"));
}

TEST_F(LineCallTest, ATranslatedWordRunsAProgramThatTalksWithTheCaller) { run_a_translated_program("", "fd:0"); }

// On a telnet line the program is told so, and speaks telnet itself.
TEST_F(LineCallTest, AProgramOnATelnetLineIsToldItIsOne) { run_a_translated_program("telnet:", "telnet:fd:0"); }

}  // namespace
