// Two built doors as nodes 1 and 2 of one board, each with its own system
// directory (its PCBOARD.DAT, drop file and door folder) and both with the
// node status file and the caller logs on a shared drive D:, as the nodes
// of a network board share them.  Each caller is on a listen: line; node 1
// runs either headless or on the sysop's terminal (a private tmux server).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/caller_screen.h"
#include "support/door_process.h"
#include "support/loopback.h"
#include "support/scripted_call.h"
#include "support/shell.h"
#include "support/tmux_terminal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::read_all;
using test_support::shell_word;
using test_support::TmuxTerminal;

// One node: its board folder, the door's process and its caller's line.
struct Node {
    fs::path dir;
    pid_t door = -1;
    int line = -1;
    std::string received;

    // Reads until the text has come after `from` (true), the line closes or
    // the time is over.
    bool read_until(const std::string& text, int limit_ms, std::size_t from = 0) {
        return test_support::read_until(line, received, text, limit_ms, from);
    }
    void send(const std::string& keys) { ASSERT_EQ(::write(line, keys.data(), keys.size()), ssize_t(keys.size())); }
};

class TwoNodeTest : public ::testing::Test {
protected:
    fs::path root;    // everything of the test
    fs::path shared;  // drive D: of both nodes
    Node nodes[3];    // nodes[1] and nodes[2]
    std::unique_ptr<TmuxTerminal> sysop;  // node 1's terminal, when it has one

    void SetUp() override {
        char pattern[] = "/tmp/drawpick-nodes-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        shared = root / "SHARED";
        fs::create_directories(shared);
        make_node(1, 2);  // JOHN DOE
        make_node(2, 4);  // ROBERT JONES
    }
    void TearDown() override {
        sysop.reset();
        for (Node& n : nodes) {
            if (n.door > 0) {
                ::kill(n.door, SIGKILL);
                ::waitpid(n.door, nullptr, 0);
            }
            if (n.line >= 0) ::close(n.line);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A copy of the demo board for node n with the caller of users-file
    // record `user` logged on.  Its PCBOARD.DAT makes the board multi-node
    // and looks for chat requests every second; its menu background has
    // forty lines, so that the caller (a page length of 24) meets a more
    // prompt, a line input, as soon as the menu is drawn.
    void make_node(int n, int user) {
        Node& node = nodes[n];
        node.dir = root / ("NODE" + std::to_string(n));
        fs::copy(fs::path(DRAWPICK_SOURCE_DIR) / "demo", node.dir, fs::copy_options::recursive);
        std::string dat = read_all(node.dir / "PCB" / "PCBOARD.DAT");
        dat = test_support::with_line(dat, 30, "D:\\CALLER.LOG");
        dat = test_support::with_line(dat, 41, "D:\\PCBSTAT.DAT");
        dat = test_support::with_line(dat, 90, "-1");
        dat = test_support::with_line(dat, 91, std::to_string(n));
        dat = test_support::with_line(dat, 93, "1");
        std::ofstream(node.dir / "PCB" / "PCBOARD.DAT", std::ios::binary) << dat;
        std::string screen = "\x1b[2J";
        for (int i = 1; i <= 40; ++i) screen += "MENU BACKGROUND LINE " + std::to_string(i) + "\r\n";
        std::ofstream(node.dir / "DOOR" / "DRAWPICK.SCR", std::ios::binary) << screen;
        // A help file that asks for a topic: the caller stays in help, and
        // the node's entry says so, until he answers.
        std::ofstream(node.dir / "DOOR" / "LNTMORE", std::ios::binary) << "HOW TO READ MORE\r\n~\r\n";

        fs::path tool = fs::path(DRAWPICK_BINARY_DIR) / "make-pcboard-sys";
        ASSERT_TRUE(fs::exists(tool)) << "build make-pcboard-sys first";
        std::string command = tool.string() + " --users " + (node.dir / "PCB" / "USERS").string() + " --out " +
                              (node.dir / "PCB" / "PCBOARD.SYS").string() + " --record " + std::to_string(user) +
                              " --time 30 >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // The environment of node n's door with its caller's line on the port.
    std::vector<std::string> node_environment(int n, int port) {
        return {"DOSDRIVE_C=" + nodes[n].dir.string(), "DOSDRIVE_D=" + shared.string(),
                "COM1=listen:127.0.0.1:" + std::to_string(port)};
    }

    // Starts node n's door as its board would, and connects its caller.
    void start_node(int n) {
        Node& node = nodes[n];
        ASSERT_TRUE(fs::exists(fs::path(DRAWPICK_BINARY_DIR) / "drawpick"));
        int port = test_support::free_port();
        std::vector<std::string> env = node_environment(n, port);
        env.push_back("PATH=/usr/bin:/bin");
        env.push_back("TERM=dumb");
        node.door = test_support::start_built_door(node.dir.string(), env);
        ASSERT_GE(node.door, 0);
        connect_caller(n, port);
    }

    // Starts node n's door on the sysop's terminal, and connects its caller.
    void start_node_on_terminal(int n) {
        int port = test_support::free_port();
        // Universal time, so that no change of summer time falls between a
        // file's time and the clock.
        std::string door = "cd " + shell_word((nodes[n].dir / "DOOR").string()) +
                           " && env TERM=tmux-256color LANG=C.UTF-8 TZ=UTC0";
        for (const std::string& e : node_environment(n, port)) door += " " + shell_word(e);
        door += " " + shell_word(std::string(DRAWPICK_BINARY_DIR) + "/drawpick") + " DRAWPICK.CFG 'C:\\PCB'";
        sysop = std::make_unique<TmuxTerminal>("drawpick-nodes", door);
        connect_caller(n, port);
    }

    void connect_caller(int n, int port) {
        nodes[n].line = test_support::connect_to(port);
        ASSERT_GE(nodes[n].line, 0) << "node " << n << " did not take its caller";
    }

    // Node 2's caller asks for help at the more prompt: the door writes
    // node 2's record with the caller's name and "Getting Help".
    void node_two_gets_help() {
        start_node(2);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(nodes[2].read_until("More:", 20000)) << nodes[2].received;
        nodes[2].send("?\r");
        ASSERT_TRUE(record_shows(2, "Getting Help", 20000)) << "node 2 did not write its record";
        EXPECT_NE(record(2).find("ROBERT JONES"), std::string::npos);
    }

    fs::path node_file() const { return shared / "PCBSTAT.XXX"; }

    // Node n's record in the node file ("" while the file does not hold it).
    std::string record(int n) {
        std::string f = read_all(node_file());
        if (f.size() < 6) return "";
        std::size_t count = uint8_t(f[2]) | (uint8_t(f[3]) << 8);
        std::size_t size = uint8_t(f[4]) | (uint8_t(f[5]) << 8);
        std::size_t at = 6 + 2 * ((count + 7) / 8) + std::size_t(n - 1) * size;
        return f.size() < at + 104 ? "" : f.substr(at, 104);
    }

    // Waits until node n's record holds the text.
    bool record_shows(int n, const std::string& text, int limit_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (Clock::now() < end) {
            if (record(n).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Writes a chat request from node `from` into node n's record, as the
    // board's own software does: the two bytes of the request field only.
    void request_chat(int n, uint16_t from) {
        std::string f = read_all(node_file());
        ASSERT_GE(f.size(), 6u);
        std::size_t count = uint8_t(f[2]) | (uint8_t(f[3]) << 8);
        std::size_t size = uint8_t(f[4]) | (uint8_t(f[5]) << 8);
        off_t at = off_t(6 + 2 * ((count + 7) / 8) + std::size_t(n - 1) * size + 2);
        int fd = ::open(node_file().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const char field[2] = {char(from & 0xFF), char(from >> 8)};
        EXPECT_EQ(::pwrite(fd, field, 2, at), 2);
        ::close(fd);
    }
};

// The rows of a screen from the node list's heading to its last line, each
// without its trailing blanks ("" when the screen shows no list).
std::string list_on(const std::vector<std::string>& rows) {
    std::string out;
    bool in_list = false;
    for (std::string row : rows) {
        row.erase(row.find_last_not_of(' ') + 1);
        in_list = in_list || row.starts_with("Node         Status");
        if (!in_list) continue;
        out += row + "\n";
        if (row.ends_with("= Node available for CHAT request.")) break;
    }
    return out;
}

TEST_F(TwoNodeTest, AChatRequestFromNodeTwoReachesNodeOnesCaller) {
    node_two_gets_help();
    if (HasFatalFailure()) return;

    // The board asks node 1's caller to chat with node 2's before node 1's
    // door starts: the first line input shows it.
    request_chat(1, 2);
    start_node(1);
    if (HasFatalFailure()) return;
    const std::string message = "(ROBERT JONES) on node (2) wants to CHAT with you!";
    ASSERT_TRUE(nodes[1].read_until(message, 20000)) << nodes[1].received;
    std::size_t first = nodes[1].received.find(message);
    EXPECT_TRUE(nodes[1].read_until("More:", 5000, first)) << "the prompt is drawn again";
    EXPECT_EQ(record(1).substr(2, 2), std::string(2, '\0')) << "the request is answered once";

    // A request that comes while the caller sits at the prompt reaches him
    // at the key wait's next look, within about ten seconds.
    std::size_t after = nodes[1].received.size();
    request_chat(1, 2);
    ASSERT_TRUE(nodes[1].read_until(message, 30000, after)) << nodes[1].received.substr(after);
    EXPECT_EQ(record(1).substr(2, 2), std::string(2, '\0'));
}

// The sysop of node 1 presses Alt-M while node 1's caller sits at a more
// prompt: the list, on the sysop's screen and the caller's alike, shows
// node 1 itself (its caller running the door) and node 2 with its caller
// and what he is doing, and its idle time from the last change of node
// 2's caller log.
TEST_F(TwoNodeTest, NodeTwosCallerShowsInNodeOnesAltMList) {
    if (test_support::run("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    if (!test_support::CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
    node_two_gets_help();
    if (HasFatalFailure()) return;
    // The board's log of node 2, last written five and a half hours ago.
    fs::path log_two = shared / "CALLER.LOG2";
    std::ofstream(log_two, std::ios::binary) << "node 2's caller logged on\r\n";
    fs::last_write_time(log_two, fs::file_time_type::clock::now() - std::chrono::minutes(330));

    start_node_on_terminal(1);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(nodes[1].read_until("More:", 20000)) << nodes[1].received;
    ASSERT_TRUE(sysop->wait_for("JOHN DOE")) << sysop->dump();
    std::size_t asked = nodes[1].received.size();
    sysop->keys("M-m");
    const std::string footer = "= Node available for CHAT request.";
    ASSERT_TRUE(nodes[1].read_until(footer, 10000, asked)) << nodes[1].received.substr(asked);
    EXPECT_TRUE(nodes[1].read_until("More:", 5000, nodes[1].received.find(footer, asked)))
        << "the prompt is drawn again";

    const std::string list =
        "Node         Status         Idle Time         Caller Name and Location\n"
        "---- ---------------------- --------- --------------------------------------\n"
        "  1  Running a DOOR                *  JOHN DOE - SPRINGFIELD, IL\n"
        "  2  Getting Help            5 hours  ROBERT JONES - AUSTIN, TX\n"
        "\n"
        " * = Node available for CHAT request.\n";
    ASSERT_TRUE(sysop->wait_for(footer, 5)) << sysop->dump();
    std::vector<std::string> local;
    for (const auto& row : sysop->rows()) local.push_back(TmuxTerminal::text({row}, 1, 1, 80));
    EXPECT_EQ(list_on(local), list) << sysop->dump();
    test_support::CallerScreen screen;
    screen.feed(nodes[1].received);
    std::vector<std::string> remote;
    for (int y = 1; y <= screen.rows(); ++y) remote.push_back(screen.row(y));
    EXPECT_EQ(list_on(remote), list) << screen.dump();
}

}  // namespace
