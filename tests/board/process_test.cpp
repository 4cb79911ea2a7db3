// The built door run for real against a copy of the demo board, with a
// drop file from make-pcboard-sys and a caller on a TCP line, or as the
// sysop's local test: the files it leaves for the board after an ordinary
// exit, after the caller hangs up and after a board's or a terminal's
// hang-up signal, and the fault report a sysop can match between runs.
#include <gtest/gtest.h>

#include "support/door_process.h"
#include "support/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::read_all;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class DoorProcessTest : public ::testing::Test {
protected:
    fs::path board;  // the copy of demo/ that stands for drive C:
    int listener = -1;
    int line = -1;
    pid_t door = -1;
    std::string received;

    void SetUp() override {
        char pattern[] = "/tmp/drawpick-door-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        board = pattern;
        fs::copy(fs::path(DRAWPICK_SOURCE_DIR) / "demo", board, fs::copy_options::recursive);
        users_before = read_all(board / "PCB" / "USERS");
    }
    void TearDown() override {
        test_support::kill_door(door);
        if (line >= 0) ::close(line);
        if (listener >= 0) ::close(listener);
        std::error_code ec;
        fs::remove_all(board, ec);
    }

    std::string users_before;

    // A drop file for demo caller 2 from the tool, 200 bytes long.
    void make_drop_file() {
        fs::path tool = fs::path(DRAWPICK_BINARY_DIR) / "make-pcboard-sys";
        ASSERT_TRUE(fs::exists(tool)) << "build make-pcboard-sys first";
        std::string command = tool.string() + " --users " + (board / "PCB" / "USERS").string() + " --out " +
                              (board / "PCB" / "PCBOARD.SYS").string() + " --record 2 --time 30 --size 200 >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        drop_before = read_all(board / "PCB" / "PCBOARD.SYS");
        ASSERT_EQ(drop_before.size(), 200u);
    }
    std::string drop_before;

    // Starts the door as the board would, with COM1 a TCP line to us.
    void start_door(std::vector<std::string> extra_env) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        socklen_t len = sizeof a;
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
        int port = ntohs(a.sin_port);

        ASSERT_TRUE(fs::exists(fs::path(DRAWPICK_BINARY_DIR) / "drawpick"));
        std::vector<std::string> env = {"DOSDRIVE_C=" + board.string(), "COM1=tcp:127.0.0.1:" + std::to_string(port),
                                        "PATH=/usr/bin:/bin", "TERM=dumb"};
        for (std::string& e : extra_env) env.push_back(e);
        door = test_support::start_built_door(board.string(), env);
        ASSERT_GE(door, 0);
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 20000), 1) << "the door did not connect to its line";
        line = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(line, 0);
    }

    // Reads what the door sends until it has been quiet for quiet_ms (or the
    // line closes, or limit_ms pass).
    void read_until_quiet(int quiet_ms, int limit_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (Clock::now() < end) {
            pollfd p{line, POLLIN, 0};
            if (::poll(&p, 1, quiet_ms) <= 0) return;
            char buf[4096];
            ssize_t n = ::read(line, buf, sizeof buf);
            if (n <= 0) return;
            received.append(buf, std::size_t(n));
        }
    }
    void send(const std::string& keys) { ASSERT_EQ(::write(line, keys.data(), keys.size()), ssize_t(keys.size())); }

    // The door's exit code once it has ended (-1 when it does not end in
    // time).
    int wait_for_door(int limit_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (Clock::now() < end) {
            int status = 0;
            pid_t r = ::waitpid(door, &status, WNOHANG);
            if (r == door) {
                door = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (line >= 0) read_until_quiet(50, 100);
            else ::usleep(50000);
        }
        return -1;
    }

    // Starts the sysop's local test (LOCAL, no line, no terminal) and waits
    // until it waits at the menu.
    void start_local_door() {
        ASSERT_TRUE(fs::exists(fs::path(DRAWPICK_BINARY_DIR) / "drawpick"));
        door = test_support::start_built_door(
            board.string(), {"DOSDRIVE_C=" + board.string(), "PATH=/usr/bin:/bin", "TERM=dumb"}, {"LOCAL"});
        ASSERT_GE(door, 0);
        ASSERT_TRUE(wait_until_blocked(10000)) << "the door never waited";
    }

    // Whether the door is blocked in its one wait (poll) within the time; a
    // system that does not say where a process sleeps gets a second.
    bool wait_until_blocked(int limit_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
        std::string wchan_file = "/proc/" + std::to_string(door) + "/wchan";
        while (Clock::now() < end) {
            std::string wchan = read_all(wchan_file);
            if (wchan.empty() || wchan == "0") {
                ::usleep(1000000);
                return true;
            }
            if (wchan.find("poll") != std::string::npos) return true;
            ::usleep(20000);
        }
        return false;
    }

    long ms_since(Clock::time_point t) {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
    }

    std::string users_after() { return read_all(board / "PCB" / "USERS"); }
    std::string caller_log() { return read_all(board / "PCB" / "CALLER.LOG"); }
};

TEST_F(DoorProcessTest, OrdinaryExitHandsTheCallBackWithTheBoardFilesIntact) {
    make_drop_file();
    start_door({});
    if (HasFatalFailure()) return;
    read_until_quiet(1500, 20000);
    EXPECT_FALSE(received.empty()) << "the door sent nothing to its caller";
    send("6\r");  // the exit item, then Enter
    EXPECT_EQ(wait_for_door(30000), 0) << received;

    std::string drop = read_all(board / "PCB" / "PCBOARD.SYS");
    ASSERT_EQ(drop.size(), 200u);
    EXPECT_EQ(drop.substr(0, 109), drop_before.substr(0, 109));  // 109-110 is the minutes left
    EXPECT_EQ(drop.substr(111), drop_before.substr(111));
    EXPECT_EQ(users_after().size(), users_before.size());
    EXPECT_EQ(users_after().substr(0, 400), users_before.substr(0, 400));
    EXPECT_EQ(users_after().substr(800), users_before.substr(800));
    EXPECT_EQ(caller_log(), "");
    EXPECT_FALSE(fs::exists(board / "DOOR" / "$door.err"));
    EXPECT_FALSE(fs::exists(board / "PCB" / "PCBOARD.$$$"));
}

TEST_F(DoorProcessTest, CallerWhoHangsUpIsLoggedOffByTheDoorWhenTheBoardAsks) {
    make_drop_file();
    start_door({"PCB-G=1"});
    if (HasFatalFailure()) return;
    read_until_quiet(1500, 20000);
    ::close(line);
    line = -1;
    EXPECT_EQ(wait_for_door(60000), 0);

    std::string drop = read_all(board / "PCB" / "PCBOARD.SYS");
    ASSERT_EQ(drop.size(), 200u);
    EXPECT_EQ(drop.substr(0, 9), drop_before.substr(0, 9));
    EXPECT_EQ(drop.substr(9, 119), std::string(119, ' '));  // nobody logged in
    EXPECT_EQ(drop.substr(128), drop_before.substr(128));
    std::string log = caller_log();
    EXPECT_NE(log.find("      Minutes Used: "), std::string::npos) << log;
    EXPECT_NE(log.find(" JOHN DOE Off Abnormally"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(62, '*')), std::string::npos) << log;
    std::string users = users_after();
    ASSERT_EQ(users.size(), users_before.size());
    EXPECT_EQ(users.substr(0, 400), users_before.substr(0, 400));
    EXPECT_EQ(users.substr(800), users_before.substr(800));
    EXPECT_NE(users.substr(400 + 87, 6), users_before.substr(400 + 87, 6));  // last date on: today
}

TEST_F(DoorProcessTest, ALocalTestEndsOnItsOwnRoadWhenTheBoardOrTheTerminalEndsIt) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        std::size_t logged = caller_log().size();
        start_local_door();
        if (HasFatalFailure()) return;
        auto sent = Clock::now();
        ::kill(door, sig);
        EXPECT_EQ(wait_for_door(10000), 0);
        EXPECT_LT(ms_since(sent), 1500);
        std::string log = caller_log().substr(logged);
        EXPECT_NE(log.find(" SYSOP (Local) "), std::string::npos) << log;
        // Zero minutes, or one where the call stood across a minute's turn.
        EXPECT_TRUE(log.find("      Minutes Used: 0") != std::string::npos ||
                    log.find("      Minutes Used: 1") != std::string::npos)
            << log;
        EXPECT_NE(log.find(" SYSOP Off Abnormally"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string(62, '*')), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(board / "DOOR" / "$door.err"));
    }
}

TEST_F(DoorProcessTest, AHangUpSignalDuringTheFarewellEndsItAtOnce) {
    make_drop_file();
    start_door({});
    if (HasFatalFailure()) return;
    read_until_quiet(1500, 20000);
    send("6\r");
    auto end = Clock::now() + std::chrono::seconds(10);
    while (received.find("Returning you to") == std::string::npos && Clock::now() < end) read_until_quiet(50, 100);
    ASSERT_NE(received.find("Returning you to"), std::string::npos) << received;
    auto sent = Clock::now();
    ::kill(door, SIGHUP);
    EXPECT_EQ(wait_for_door(10000), 0);
    EXPECT_LT(ms_since(sent), 1000) << "the farewell was waited out";
    std::string drop = read_all(board / "PCB" / "PCBOARD.SYS");
    ASSERT_EQ(drop.size(), 200u);
    EXPECT_EQ(drop.substr(0, 109), drop_before.substr(0, 109));  // the caller had left: the ordinary road
}

// The board's folder turns read-only during the call (a full or failing
// disk remounted, a sysop's mistake): after the board's hang-up signal no
// file the door cannot write is waited on or tried again, and the door is
// gone within three seconds, its report in its own folder.
TEST_F(DoorProcessTest, AfterTheBoardsSignalAFolderThatTakesNoWritesHoldsTheDoorNoLonger) {
    make_drop_file();
    start_door({});
    if (HasFatalFailure()) return;
    read_until_quiet(1500, 20000);
    fs::path pcb = board / "PCB";
    bool mounted = ::getuid() == 0 && ::mount(pcb.c_str(), pcb.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted && ::mount(nullptr, pcb.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount2(pcb.c_str(), MNT_DETACH);
        mounted = false;
    }
    if (!mounted) {
        if (::getuid() == 0) GTEST_SKIP() << "root writes where modes forbid it, and no file system can be mounted here";
        for (const fs::directory_entry& e : fs::directory_iterator(pcb)) fs::permissions(e.path(), fs::perms(0444));
        fs::permissions(pcb, fs::perms(0555));
    }
    auto sent = Clock::now();
    ::kill(door, SIGHUP);
    int code = wait_for_door(30000);
    long took = ms_since(sent);
    if (mounted) ::umount2(pcb.c_str(), MNT_DETACH);
    else fs::permissions(pcb, fs::perms(0755));
    EXPECT_NE(code, -1) << "the door did not end";
    EXPECT_LT(took, 3000);
    std::string err = read_all(board / "DOOR" / "$door.err");
    EXPECT_NE(err.find("Caller log "), std::string::npos) << err;
    EXPECT_EQ(drop_before, read_all(board / "PCB" / "PCBOARD.SYS"));
}

// The same fault in two runs is reported at the same address, although the
// program and its libraries are loaded elsewhere each time.
TEST_F(DoorProcessTest, AFaultIsReportedAtTheSameAddressOnEveryRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "faults belong to the sanitizer";
#endif
    fs::path err_file = board / "DOOR" / "$door.err";
    // The address of each report in the error log, in order.
    auto addresses = [&] {
        std::vector<std::string> found;
        std::string err = read_all(err_file);
        for (std::size_t at = err.find(" PC="); at != std::string::npos; at = err.find(" PC=", at + 1))
            if (err.compare(at + 13, 2, "\r\n") == 0) found.push_back(err.substr(at + 4, 9));  // a whole line
        return found;
    };
    for (std::size_t run = 1; run <= 2; ++run) {
        start_local_door();
        if (HasFatalFailure()) return;
        ::kill(door, SIGSEGV);  // where it waits at the menu
        auto end = Clock::now() + std::chrono::seconds(10);
        while (addresses().size() < run && Clock::now() < end) ::usleep(20000);
        ASSERT_EQ(addresses().size(), run) << read_all(err_file);
        test_support::kill_door(door);  // no need to sit through the fifteen-second pause
    }
    std::vector<std::string> reports = addresses();
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_NE(read_all(err_file).find("Runtime error: FATAL: Bad pointer operation PC="), std::string::npos);
}

}  // namespace
