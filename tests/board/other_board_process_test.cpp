// The built door started by boards that write DOOR32.SYS or DOOR.SYS: one
// that accepts the TCP caller itself and hands the socket down as the
// descriptor named in door32.sys, and a "socket server" board that listens
// on a local port the door connects to through tcp:.  In each, a whole pick
// and a normal exit, and a caller who hangs up; never a file written beside
// the drop file.
#include <gtest/gtest.h>

#include "support/door_caller.h"
#include "support/door_process.h"
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using test_support::read_all;

namespace fs = std::filesystem;
constexpr int door_socket = 5;  // the descriptor door32.sys names

// The two ways a board gives the door its caller.
enum class BoardStyle { hands_the_socket_down, socket_server };

class OtherBoard : public ::testing::Test {
protected:
    BoardStyle style = BoardStyle::hands_the_socket_down;
    fs::path board;  // drive C: the demo board's DOOR folder and the node's directory BBS/NODE1
    fs::path node;
    pid_t door = -1;
    int listener = -1;
    int caller = -1;  // the caller's end of the connection
    std::string received;
    std::map<std::string, std::string> node_before;

    void SetUp() override {
        char pattern[] = "/tmp/drawpick-other-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        board = pattern;
        fs::copy(fs::path(DRAWPICK_SOURCE_DIR) / "demo" / "DOOR", board / "DOOR", fs::copy_options::recursive);
        node = board / "BBS" / "NODE1";
        fs::create_directories(node);
        ASSERT_TRUE(fs::exists(fs::path(DRAWPICK_BINARY_DIR) / "drawpick"));
    }
    void TearDown() override {
        test_support::kill_door(door);
        for (int fd : {caller, listener})
            if (fd >= 0) ::close(fd);
        std::error_code ec;
        fs::remove_all(board, ec);
    }

    // The board writes its drop file (a fixture's bytes) under the name a
    // board on Linux gives it.
    void write_drop_file(const std::string& fixture, const std::string& name) {
        fs::path from = fs::path(DRAWPICK_SOURCE_DIR) / "tests" / "fixtures" / "drop_files" / fixture;
        fs::copy_file(fs::directory_iterator(from)->path(), node / name);
        node_before = node_files();
    }
    std::map<std::string, std::string> node_files() {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& e : fs::directory_iterator(node))
            files[e.path().filename().string()] = read_all(e.path());
        return files;
    }

    // A loopback listener, not handed down to the door; its port.
    int listen_here() {
        int port = 0;
        listener = test_support::listen_on_loopback(port);
        EXPECT_GE(listener, 0);
        return port;
    }
    // The one connection that reaches the listener (-1 when none comes).
    int accept_one(int limit_ms) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, limit_ms) != 1) return -1;
        return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    std::vector<std::string> environment(std::vector<std::string> extra) {
        std::vector<std::string> env = {"DOSDRIVE_C=" + board.string(), "PATH=/usr/bin:/bin", "TERM=dumb"};
        for (std::string& e : extra) env.push_back(e);
        return env;
    }

    // A board that accepts the TCP caller itself: the caller connects, the
    // board starts the door with the accepted socket on descriptor 5 and
    // the node's directory on the command line.
    void start_handing_the_socket_down(std::vector<std::string> extra_env = {}) {
        write_drop_file("door32_telnet", "door32.sys");
        int port = listen_here();
        caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        int accepted = accept_one(5000);
        ASSERT_GE(accepted, 0);
        door = test_support::start_built_door_with(board.string(), environment(std::move(extra_env)),
                                                   {"DRAWPICK.CFG", "C:\\BBS\\NODE1"}, accepted, door_socket);
        ::close(accepted);
        ASSERT_GT(door, 0);
    }

    // A "socket server" board: it listens on a local port and the door,
    // started with its DOOR.SYS named on the command line, connects to it.
    void start_connecting_to_the_board(std::vector<std::string> extra_env = {}) {
        write_drop_file("door_sys_31", "door.sys");
        int port = listen_here();
        extra_env.push_back("COM1=tcp:127.0.0.1:" + std::to_string(port));
        door = test_support::start_built_door_with(board.string(), environment(std::move(extra_env)),
                                                   {"DRAWPICK.CFG", "C:\\BBS\\NODE1\\door.sys"});
        ASSERT_GT(door, 0);
        caller = accept_one(20000);
        ASSERT_GE(caller, 0) << "the door did not connect to the board";
    }

    int wait_for_door(int limit_ms) { return test_support::wait_for_door_end(door, caller, received, limit_ms); }

    // The caller hangs up at the menu.
    void hang_up_at_the_menu() {
        ASSERT_TRUE(test_support::read_until(caller, received, "MENU ITEMS", 20000)) << received;
        ::close(caller);
        caller = -1;
    }


    // The door started by the board of the test's style.
    void start_door(std::vector<std::string> extra_env = {}) {
        if (style == BoardStyle::hands_the_socket_down)
            start_handing_the_socket_down(std::move(extra_env));
        else
            start_connecting_to_the_board(std::move(extra_env));
    }
    std::string callers_name() { return style == BoardStyle::hands_the_socket_down ? "Jane Roe" : "JOHN DOE"; }

    std::string door_log() { return read_all(board / "DOOR" / "DRAWPICK.LOG"); }
    void expect_nothing_beside_the_drop_file() {
        EXPECT_EQ(node_files(), node_before);
        EXPECT_FALSE(fs::exists(board / "DOOR" / "$door.err")) << read_all(board / "DOOR" / "$door.err");
    }
};

class OtherBoardProcessTest : public OtherBoard, public ::testing::WithParamInterface<BoardStyle> {
protected:
    void SetUp() override {
        style = GetParam();
        OtherBoard::SetUp();
    }
};

TEST_P(OtherBoardProcessTest, AWholePickAndANormalExitLeaveNoFileBesideTheDropFile) {
    start_door();
    if (HasFatalFailure()) return;
    test_support::play_a_pick_from_the_menu(caller, received);
    if (HasFatalFailure()) return;
    EXPECT_EQ(wait_for_door(20000), 0) << received;
    expect_nothing_beside_the_drop_file();
    // The door's own log holds the call's entry: its first line with the
    // node and the caller, and its end.
    std::string log = door_log();
    EXPECT_NE(log.find(" " + callers_name() + " ("), std::string::npos) << log;
    EXPECT_NE(log.find(" " + callers_name() + " Off Normally"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(62, '*')), std::string::npos) << log;
    if (GetParam() == BoardStyle::hands_the_socket_down) {  // comm type 2: telnet on the socket, IAC WILL ECHO
        EXPECT_NE(received.find("\xff\xfb\x01"), std::string::npos) << "no telnet on the socket";
    }
}

TEST_P(OtherBoardProcessTest, ACallerWhoHangsUpIsDroppedAndLoggedOffInTheDoorsOwnLog) {
    start_door({"PCB-G=1"});
    if (HasFatalFailure()) return;
    hang_up_at_the_menu();
    if (HasFatalFailure()) return;
    EXPECT_EQ(wait_for_door(30000), 0);
    expect_nothing_beside_the_drop_file();
    std::string log = door_log();
    EXPECT_NE(log.find("      Minutes Used: "), std::string::npos) << log;
    EXPECT_NE(log.find(" " + callers_name() + " Off Abnormally"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Boards, OtherBoardProcessTest,
                         ::testing::Values(BoardStyle::hands_the_socket_down, BoardStyle::socket_server),
                         [](const ::testing::TestParamInfo<BoardStyle>& info) {
                             return info.param == BoardStyle::hands_the_socket_down ? "Door32SysSocket"
                                                                                    : "SocketServer";
                         });

}  // namespace

namespace {

// A DOOR32.SYS whose line 2 names no line of the kind its comm type says:
// the door ends as a failed door with a report naming the drop file's line,
// and never takes the descriptor for a caller who then hangs up.
struct Door32Line {
    const char* name;
    const char* comm_type;
    const char* handle;  // the door's descriptors 0, 1 and 2 are /dev/null
    const char* report;
};

void PrintTo(const Door32Line& c, std::ostream* os) { *os << c.name; }

class Door32LineTest : public OtherBoard, public ::testing::WithParamInterface<Door32Line> {};

TEST_P(Door32LineTest, IsAFatalReportNamingTheDropFilesLine) {
    const Door32Line& c = GetParam();
    fs::path from = fs::path(DRAWPICK_SOURCE_DIR) / "tests" / "fixtures" / "drop_files" / "door32_telnet" / "DOOR32.SYS";
    std::string bytes = read_all(from);
    std::size_t second_line = bytes.find('\n') + 1;
    bytes = std::string(c.comm_type) + "\r\n" + c.handle + "\r\n" + bytes.substr(bytes.find('\n', second_line) + 1);
    {
        std::ofstream out(node / "door32.sys", std::ios::binary);
        out << bytes;
    }
    node_before = node_files();
    door = test_support::start_built_door_with(board.string(), environment({}), {"DRAWPICK.CFG", "C:\\BBS\\NODE1"});
    ASSERT_GT(door, 0);
    EXPECT_EQ(wait_for_door(40000), 99);
    std::string err = read_all(board / "DOOR" / "$door.err");
    EXPECT_NE(err.find(std::string(" Error: DOOR32.SYS line 2: ") + c.report), std::string::npos) << err;
    EXPECT_EQ(door_log().find("Carrier Lost"), std::string::npos) << door_log();
    EXPECT_EQ(node_files(), node_before);
}

INSTANTIATE_TEST_SUITE_P(
    Handles, Door32LineTest,
    ::testing::Values(Door32Line{"TelnetOnStandardOutput", "2", "1", "descriptor 1 is not a socket (comm type 2)"},
                      Door32Line{"SerialOnStandardError", "1", "2",
                                 "descriptor 2 is neither a terminal nor a socket (comm type 1)"},
                      Door32Line{"NoHandle", "2", "-1", "handle -1 names no line; set COM1=stdio or COM1=tcp:HOST:PORT"}),
    [](const ::testing::TestParamInfo<Door32Line>& info) { return std::string(info.param.name); });

}  // namespace
