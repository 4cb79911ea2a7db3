// The node status file on the simulated PC: the file a node builds, byte
// by byte; what a node writes into its record; the node list
// with its idle times; chat requests from other nodes with their interval;
// damaged and short files, and files grown for a higher node; other nodes'
// texts shown as they stand; and many nodes writing at once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "board/records.h"
#include "display/help.h"
#include "game/game.h"
#include "platform/host_services.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "platform/sim_line.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "serial/dispatch.h"
#include "support/scripted_call.h"
#include "sysop/nodes.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/terminal_fixture.h"

namespace {

constexpr const char* node_file = "C:\\PCB\\PCBSTAT.XXX";

// ---- node files made by hand, as the board's software lays them out

std::string word(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

// A text field: the text, then zero bytes up to the width.
std::string zero_padded(const std::string& text, std::size_t width) {
    std::string f = text.substr(0, width);
    f.resize(width, '\0');
    return f;
}

// The 104 bytes of a record.
std::string node_record(char status, uint16_t chat_request = 0, const std::string& name = "",
                        const std::string& city = "", const std::string& activity = "") {
    std::string r;
    r += status;
    r += '\0';
    r += word(chat_request);
    r += zero_padded(name, 25);
    r += '\0';
    r += zero_padded(city, 25);
    r += zero_padded(activity, 49);
    return r;
}

// A bitmap of count nodes with the bits of the nodes given.
std::string node_bitmap(uint16_t count, const std::vector<int>& nodes) {
    std::string bitmap((std::size_t(count) + 7) / 8, '\0');
    for (int n : nodes) bitmap[std::size_t(n - 1) / 8] = char(bitmap[std::size_t(n - 1) / 8] | (1 << ((n - 1) % 8)));
    return bitmap;
}

// A whole file: header, the first bitmap with the bits of `first`, the
// active bitmap with the bits of `active`, and the records given (the rest
// zero), each record spaced record_size bytes apart.
std::string node_file_image(uint16_t count, const std::vector<int>& active, const std::map<int, std::string>& records,
                            uint16_t record_size = 104, uint16_t version = 145, const std::vector<int>& first = {}) {
    std::string f = word(version) + word(count) + word(record_size);
    f += node_bitmap(count, first);
    f += node_bitmap(count, active);
    for (int n = 1; n <= count; ++n) {
        std::string r(record_size, '\0');
        auto it = records.find(n);
        if (it != records.end()) r.replace(0, it->second.size(), it->second);
        f += r;
    }
    return f;
}

// The plain lines of what was sent: ANSI sequences taken out, split at CR LF.
std::vector<std::string> plain_lines(const std::string& sent) {
    std::string text;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\x1b' && i + 1 < sent.size() && sent[i + 1] == '[') {
            i += 2;
            while (i < sent.size() && !(sent[i] >= '@' && sent[i] <= '~')) ++i;
            continue;
        }
        text += sent[i];
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// A local call on a multi-node board as node 3, whose caller's screen never
// fills, with everything sent captured.
class NodeTest : public terminal_test::TerminalTest {
protected:
    test_support::CallerCapture capture{m};

    void SetUp() override {
        TerminalTest::SetUp();
        caller_with_ten_hours();
        m.make_dir("C:\\PCB");
        BoardData& b = board();
        b.ansi_mode = true;
        b.user.page_length = 0;
        b.config.multi_node = true;
        b.config.request_check_seconds = 30;
        savestr(b.config.node_status_file, node_file);
        be_node("3");
        capture.open();
    }

    // This door runs as node `number` (the board's text for it).
    void be_node(const std::string& number) {
        BoardData& b = board();
        savestr(b.config.node_number, number);
        savestr(b.config.caller_log, "C:\\PCB\\CALLER.LOG" + number);
    }

    std::string file() { return m.read_file(node_file); }
    std::string sent_since(std::size_t before) { return capture.bytes().substr(before); }

    // Sets the time of last change of node n's caller log to a time of the
    // machine's day (1994-06-15), days_back days before it.
    void caller_log_changed(int n, int hour, int minute, int days_back = 0) {
        std::string name = "C:\\PCB\\CALLER.LOG" + std::to_string(n);
        if (!m.file_exists(name)) m.write_file(name, "");
        std::tm tm{};
        tm.tm_year = 94;
        tm.tm_mon = 5;
        tm.tm_mday = 15 - days_back;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = 30;
        tm.tm_isdst = -1;
        std::time_t t = std::mktime(&tm);
        timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, m.host_path(name).c_str(), times, 0), 0);
    }

    // The node list's lines for the nodes (between the dashes and the end).
    std::vector<std::string> listed() {
        std::size_t before = capture.bytes().size();
        show_node_list();
        std::vector<std::string> lines = plain_lines(sent_since(before));
        std::vector<std::string> nodes;
        bool in_list = false;
        for (const std::string& l : lines) {
            if (l.starts_with("---- ")) {
                in_list = true;
            } else if (in_list) {
                if (l.empty()) break;
                nodes.push_back(l);
            }
        }
        return nodes;
    }
    // The node numbers the list shows.
    std::vector<int> listed_numbers() {
        std::vector<int> numbers;
        for (const std::string& l : listed()) numbers.push_back(std::stoi(l.substr(0, 5)));
        return numbers;
    }

    // The next handle DOS gives: the same before and after an operation
    // that closes every file it opens.
    int16_t next_handle() {
        int16_t h = file_create("C:\\PCB\\PROBE.TMP");
        file_close(h);
        return h;
    }
};

// ---- what a node writes

TEST_F(NodeTest, NodeThreeBuildsATenNodeFileAndWritesItsBitAndRecord) {
    set_node_status('A', "JOHN DOE  ", "ANYTOWN, USA", "Playing DRAWPICK");

    std::string expected = word(145) + word(10) + word(104);
    expected += std::string("\0\0", 2);   // first bitmap
    expected += std::string("\x04\0", 2);  // active: bit 2 of byte 0, file offset 8
    for (int n = 1; n <= 10; ++n)
        expected += n == 3 ? node_record('A', 0, "JOHN DOE", "ANYTOWN, USA", "Playing DRAWPICK") : std::string(104, '\0');
    EXPECT_EQ(file(), expected);
    EXPECT_EQ(file()[8], '\x04');
    EXPECT_EQ(node_state().current_node_status, 'A');
}

// A file without room for this node's record grows: its other entries,
// both bitmaps, its record spacing and version stay as the board left them.
TEST_F(NodeTest, AFileTooSmallForThisNodeGrowsKeepingEveryEntry) {
    const std::string own = node_record('C', 0, "JANE ROE", "SPRINGFIELD");
    const std::string three = node_record('A', 0, "JOHN DOE", "ANYTOWN", "Playing");
    const std::string seven = node_record('D', 4, "RICHARD ROE", "SHELBYVILLE", "Running a door");
    const std::string tail(24, 'y');
    const std::string two_nodes = node_file_image(2, {1, 2}, {{1, three}, {2, seven}});
    struct Case {
        const char* what;
        const char* node;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"node 12 in a file of ten", "12", node_file_image(10, {3, 7}, {{3, three}, {7, seven}}, 104, 145, {5}),
         node_file_image(20, {3, 7, 12}, {{3, three}, {7, seven}, {12, own}}, 104, 145, {5})},
        {"node 12 in a file of ten with records of 128 bytes", "12",
         node_file_image(10, {3, 7, 10}, {{3, three + tail}, {7, seven + tail}, {10, tail + tail}}, 128, 140, {1, 10}),
         node_file_image(20, {3, 7, 10, 12}, {{3, three + tail}, {7, seven + tail}, {10, tail + tail}, {12, own}}, 128,
                         140, {1, 10})},
        {"node 3 in a file of records of 50 bytes", "3", node_file_image(10, {7}, {{7, seven.substr(0, 50)}}, 50, 140),
         node_file_image(10, {3, 7}, {{3, own}, {7, seven.substr(0, 50)}}, 104, 140)},
        {"node 25 in a file of two that ends inside record 2", "25", two_nodes.substr(0, 6 + 2 + 104 + 30),
         node_file_image(30, {1, 2, 25}, {{1, three}, {2, seven.substr(0, 30)}, {25, own}})},
    };
    int16_t handle = next_handle();
    for (const Case& c : cases) {
        m.write_file(node_file, c.before);
        be_node(c.node);
        set_node_status('C', "JANE ROE", "SPRINGFIELD", "");
        EXPECT_EQ(file(), c.after) << c.what;
    }
    EXPECT_EQ(next_handle(), handle) << "a file was left open";
}

// A file that holds nothing to keep is built new for ten nodes; a file cut
// short, or one whose records are too small for this system, keeps every
// byte it holds and is completed.
TEST_F(NodeTest, AShortOrDamagedFileIsCompletedNeverWiped) {
    const std::string fresh = [this] {
        set_node_status('A', "JOHN DOE", "", "");
        return file();
    }();
    const std::string own = node_record('A', 0, "JOHN DOE");
    const std::string other = node_record('A', 0, "OTHER", "ELSEWHERE", "Reading mail");
    const std::string ten_nodes = node_file_image(10, {1}, {{1, other}});
    const std::string with_own = node_file_image(10, {1, 3}, {{1, other}, {3, own}});
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"an empty file", "", fresh},
        {"a header of three bytes", word(145) + "\x0A", fresh},
        {"a node count of 0", word(145) + word(0) + word(104), fresh},
        {"a node count of 2, below this node", node_file_image(2, {1}, {{1, other}}), with_own},
        {"a node count of 65535 in a file of one header", word(145) + word(65535) + word(104),
         word(145) + word(65535) + word(104) + node_bitmap(65535, {}) + node_bitmap(65535, {3}) +
             std::string(2 * 104, '\0') + own},
        {"a record size of 50", node_file_image(10, {1}, {{1, other.substr(0, 50)}}, 50),
         node_file_image(10, {1, 3}, {{1, other.substr(0, 50)}, {3, own}})},
        {"a file a byte short of its last record", ten_nodes.substr(0, ten_nodes.size() - 1), with_own},
        {"a file that ends in the active bitmap", ten_nodes.substr(0, 9),
         node_file_image(10, {1, 3}, {{3, own}}).substr(0, 10 + 3 * 104)},
        {"a file that ends inside record 5", ten_nodes.substr(0, 10 + 4 * 104 + 1), with_own.substr(0, 10 + 5 * 104)},
    };
    int16_t handle = next_handle();
    for (const Case& c : cases) {
        m.write_file(node_file, c.before);
        set_node_status('A', "JOHN DOE", "", "");
        EXPECT_EQ(file(), c.after) << c.what;
    }
    EXPECT_EQ(next_handle(), handle) << "a file was left open";
}

TEST_F(NodeTest, AFileThatFitsKeepsTheOtherNodesAndItsOwnSpacing) {
    // Twelve nodes, records of 128 bytes whose last 24 bytes this system
    // does not know, an older version number: only node 3's bit and the
    // first 104 bytes of its record change.
    std::string own = node_record('U', 0, "OLD NAME", "OLD CITY", "old activity") + std::string(24, 'z');
    std::map<int, std::string> records = {{1, node_record('A', 0, "NODE ONE") + std::string(24, 'y')}, {3, own},
                                           {12, node_record('D', 0, "NODE TWELVE")}};
    m.write_file(node_file, node_file_image(12, {1, 3, 12}, records, 128, 140));
    set_node_status('C', "JOHN DOE", "ANYTOWN", "");

    records[3] = node_record('C', 0, "JOHN DOE", "ANYTOWN") + std::string(24, 'z');
    EXPECT_EQ(file(), node_file_image(12, {1, 3, 12}, records, 128, 140));

    set_node_status(0, "JOHN DOE", "ANYTOWN", "");
    records[3] = node_record('\0', 0, "JOHN DOE", "ANYTOWN") + std::string(24, 'z');
    EXPECT_EQ(file(), node_file_image(12, {1, 12}, records, 128, 140)) << "status 0 clears the bit";
}

// Every node of this door holds this byte of the node file locked while it
// works by the file's layout (a node growing the file moves every record).
constexpr int32_t layout_lock_byte = 0x7FFFFFFF;

TEST_F(NodeTest, WhileAnotherNodeRewritesTheFileNoNodeWritesByItsOldLayout) {
    const std::string ten = node_file_image(10, {1, 3}, {{1, node_record('R', 0, "JANE ROE")}, {3, node_record('D', 1)}});
    m.write_file(node_file, ten);
    int16_t other = file_open(node_file, 2);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(file_lock(other, layout_lock_byte, 1));

    std::size_t before = capture.bytes().size();
    check_chat_request();
    be_node("12");
    set_node_status('A', "JOHN DOE", "", "");
    EXPECT_EQ(file(), ten) << "written while another node held the file";
    EXPECT_EQ(sent_since(before), "");

    file_unlock(other, layout_lock_byte, 1);
    file_close(other);
    set_node_status('A', "JOHN DOE", "", "");
    EXPECT_EQ(file(), node_file_image(20, {1, 3, 12}, {{1, node_record('R', 0, "JANE ROE")}, {3, node_record('D', 1)},
                                                        {12, node_record('A', 0, "JOHN DOE")}}));
    be_node("3");
    m.advance(31000);
    check_chat_request();
    EXPECT_NE(sent_since(before).find("(JANE ROE) on node (1) wants to CHAT with you!"), std::string::npos)
        << "the request is seen at the next look";
}

TEST_F(NodeTest, ABlankOrZeroStatusClearsTheWholeRecordFirst) {
    // The record holds a chat request and bytes in its unused places.
    std::string junk = node_record('C', 7, "A VERY LONG NAME OF A CALLER", "X", "chatting");
    junk[1] = 'q';
    junk[29] = 'q';
    struct Case {
        char status;
        std::string expected;
    };
    std::string kept = junk;
    kept.replace(0, 1, "D");
    kept.replace(4, 25, zero_padded("JOHN DOE", 25));
    kept.replace(30, 25, zero_padded("ANYTOWN", 25));
    kept.replace(55, 49, zero_padded("Running", 49));
    const Case cases[] = {
        {' ', node_record(' ', 0, "JOHN DOE", "ANYTOWN", "Running")},
        {'\0', node_record('\0', 0, "JOHN DOE", "ANYTOWN", "Running")},
        {'D', kept},
    };
    for (const Case& c : cases) {
        m.write_file(node_file, node_file_image(10, {3}, {{3, junk}}));
        set_node_status(c.status, "JOHN DOE", "ANYTOWN", "Running");
        EXPECT_EQ(file().substr(10 + 2 * 104, 104), c.expected) << int(c.status);
    }
}

// While the caller reads help, the other nodes see it, the status kept;
// once help ends, the activity is gone again.
TEST_F(NodeTest, HelpTellsTheOtherNodesWhileItLasts) {
    BoardData& b = board();
    std::memcpy(b.pcb.full_name, "JOHN DOE                 ", 25);
    std::memcpy(b.user.city, "ANYTOWN, USA            ", 24);
    set_node_status('C', "JOHN DOE", "ANYTOWN, USA", "");
    m.write_file("LNTMORE", "HOW TO READ MORE\r\n~\r\n");  // asks for a topic: the caller is in help
    std::string during;
    m.at(1000, [&] {
        during = file().substr(10 + 2 * 104, 104);
        m.push_keys("\r");
    });
    show_help("LNTMORE");
    EXPECT_EQ(during, node_record('C', 0, "JOHN DOE", "ANYTOWN, USA", "Getting Help"));
    EXPECT_EQ(file().substr(10 + 2 * 104, 104), node_record('C', 0, "JOHN DOE", "ANYTOWN, USA", ""));
}

// While the door runs, its node's entry says so: running a door, with the
// caller's name and city (the file made or grown as needed); a chat or
// help changes it only for as long as they last, and at the end the entry
// gets back what the door found there.
TEST_F(NodeTest, TheDoorsOwnEntryStandsWhileItRunsAndIsPutBackAtTheEnd) {
    BoardData& b = board();
    std::memcpy(b.pcb.full_name, "JOHN DOE                 ", 25);
    std::memcpy(b.user.city, "ANYTOWN, USA            ", 24);
    struct Case {
        const char* what;
        std::string before;  // the file the door finds ("": none)
    };
    const Case cases[] = {
        {"no file", ""},
        {"a file too small, another node's entry in it",
         node_file_image(2, {1}, {{1, node_record('T', 0, "OTHER ONE", "ELSEWHERE", "Downloading")}})},
        {"the board's own entry for this node",
         node_file_image(10, {3}, {{3, node_record('D', 0, "JOHN DOE", "ANYTOWN, USA", "DRAWPICK")}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_node_state();
        if (c.before.empty()) {
            if (m.file_exists(node_file)) std::remove(m.host_path(node_file).c_str());
        } else {
            m.write_file(node_file, c.before);
        }
        enter_node();
        std::string f = file();
        ASSERT_GE(f.size(), 10u + 3 * 104);
        uint16_t count = uint16_t(uint8_t(f[2]) | (uint8_t(f[3]) << 8));
        std::size_t bitmap = (count + 7) / 8;
        std::size_t own = 6 + 2 * bitmap + 2 * 104;
        EXPECT_EQ(f.substr(own, 104), node_record('D', 0, "JOHN DOE", "ANYTOWN, USA"));
        EXPECT_NE(uint8_t(f[6 + bitmap]) & 0x04, 0);
        if (!c.before.empty() && c.before.substr(6, 2) == std::string("\0\x01", 2)) {  // node 1 kept
            EXPECT_EQ(f.substr(6 + 2 * bitmap, 104), node_record('T', 0, "OTHER ONE", "ELSEWHERE", "Downloading"));
        }
        std::vector<int> numbers = listed_numbers();
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), 3), numbers.end()) << "the list shows this node";

        show_help("LNTMORE");
        EXPECT_EQ(file().substr(own, 104), node_record('D', 0, "JOHN DOE", "ANYTOWN, USA"));

        leave_node();
        f = file();
        std::string found = c.before.empty() || c.before.size() < 10 + 3 * 104 ? node_record('\0')
                                                                              : c.before.substr(10 + 2 * 104, 104);
        EXPECT_EQ(f.substr(own, 104), found);
        EXPECT_EQ(uint8_t(f[6 + bitmap]) & 0x04, c.before.empty() || c.before.size() < 10 + 3 * 104 ? 0 : 0x04);
    }
}

TEST_F(NodeTest, ASingleNodeBoardOrANodeWithoutNumberWritesNothing) {
    board().config.multi_node = false;
    set_node_status('C', "JOHN DOE", "", "");
    EXPECT_FALSE(m.file_exists(node_file));
    EXPECT_EQ(node_state().current_node_status, 255);

    board().config.multi_node = true;
    be_node("");
    set_node_status('C', "JOHN DOE", "", "");
    EXPECT_FALSE(m.file_exists(node_file));
}

// ---- the node list

TEST_F(NodeTest, TheListShowsActiveNodesWithStatusRequestIdleTimeNameAndCity) {
    const std::string long_activity = "Entering a very long message to all of the boards";  // 49
    m.write_file(node_file, node_file_image(10, {1, 2, 4, 5, 6, 7, 9},
                                            {
                                                {1, node_record('A', 0, "JOHN DOE", "ANYTOWN, USA")},
                                                {2, node_record('E', 5, "JANE ROE", "SPRINGFIELD", long_activity)},
                                                {3, node_record('D', 0, "BIT CLEAR", "NOT LISTED")},
                                                {4, node_record('\0', 0, "STATUS ZERO")},
                                                {5, node_record('Z', 0, "UNKNOWN CODE", " LEADING BLANK")},
                                                {6, node_record('C', 0, "FUTURE LOG")},
                                                {7, node_record(' ')},
                                                {9, node_record('T', 0, "YESTERDAY", "", "Uploading  ")},
                                            }));
    caller_log_changed(1, 6, 1);   // 239 minutes before 10:00
    caller_log_changed(2, 6, 0);   // 240 minutes
    caller_log_changed(6, 10, 30);  // in the future
    caller_log_changed(9, 23, 0, 1);  // the evening before: 11 hours
    // node 5 and node 7 have no caller log

    std::vector<std::string> expected = {
        "  1 *Available for Chat      239 min  JOHN DOE - ANYTOWN, USA",
        "  2  Entering a very long me 4 hours  JANE ROE - SPRINGFIELD",
        "  5                                *  UNKNOWN CODE",
        "  6  Chatting with Sysop       0 min  FUTURE LOG",
        "  7  No caller online              *  ",
        "  9  Uploading              11 hours  YESTERDAY",
    };
    EXPECT_EQ(listed(), expected);
}

TEST_F(NodeTest, TheListIsFramedAndColouredAsTheCallerSeesIt) {
    m.write_file(node_file, node_file_image(10, {1}, {{1, node_record('A', 2, "JOHN DOE", "ANYTOWN")}}));
    std::size_t before = capture.bytes().size();
    show_node_list();
    std::string sent = sent_since(before);
    const std::string expected_lines[] = {
        "\r\nNode         Status         Idle Time         Caller Name and Location\r\n"
        "---- ---------------------- --------- --------------------------------------\r\n",
        "\x1b[0;1;31m  1 \x1b[0;1;37m*\x1b[0;1;32mAvailable for Chat 2          *  \x1b[0;1;36mJOHN DOE - ANYTOWN\x1b[K\r\n",
        "\x1b[K\r\n \x1b[0;1;37m*\x1b[0m = Node available for CHAT request.\x1b[K\r\n",
    };
    std::size_t at = 0;
    for (const std::string& part : expected_lines) {
        std::size_t found = sent.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\nin\n" << sent;
        at = found + part.size();
    }
    EXPECT_EQ(at, sent.size());
}

TEST_F(NodeTest, TheListShowsWhatADamagedFileReallyHolds) {
    const std::map<int, std::string> two = {{1, node_record('A')}, {2, node_record('B')}};
    const std::string ten = node_file_image(10, {1, 2}, two);
    // A board of 1100 nodes: the bits of nodes past 1008 lie beyond a
    // buffer of 126 bytes.
    const std::string big = node_file_image(1100, {1, 1008, 1009, 1100},
                                            {{1, node_record('A')}, {1008, node_record('B')}, {1009, node_record('C')},
                                             {1100, node_record('D')}});
    // 65535 nodes whose bitmaps are there but whose records stop after
    // node 3; the bitmap of 8192 bytes marks every node.
    std::string huge = word(145) + word(65535) + word(104) + std::string(8192, '\0') + std::string(8192, '\xff');
    for (int n = 1; n <= 3; ++n) huge += node_record('A');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> nodes;
    };
    const Case cases[] = {
        {"an empty file", "", {}},
        {"a header of five bytes", ten.substr(0, 5), {}},
        {"a node count of 0", word(145) + word(0) + word(104) + ten.substr(6), {}},
        {"a record size of 50", node_file_image(10, {1, 2}, {{1, "A"}, {2, "B"}}, 50), {}},
        {"a file that ends in the first bitmap", ten.substr(0, 7), {}},
        {"a file that ends inside node 2's record", ten.substr(0, 10 + 104 + 50), {1}},
        {"a node count of 65535 with three records", huge, {1, 2, 3}},
        {"a node count above what the buffer holds", big, {1, 1008, 1009, 1100}},
    };
    int16_t handle = next_handle();
    for (const Case& c : cases) {
        m.write_file(node_file, c.bytes);
        EXPECT_EQ(listed_numbers(), c.nodes) << c.what;
    }
    EXPECT_EQ(next_handle(), handle) << "a file was left open";
}

// Texts another node's software put into its record are shown as they
// stand: no colour code, screen control or macro in them acts.
TEST_F(NodeTest, OtherNodesTextsAreShownAsTheyStand) {
    const std::string name = "@CLS@$NODE$ @X1F";
    const std::string city = "@X4F$FIRST$@CLS@";
    const std::string activity = "@X1E$DISP-C:\\X$ $CLREOL$";
    m.write_file(node_file, node_file_image(10, {1, 2, 3}, {{1, node_record('D', 0, name, city, activity)},
                                                            {2, node_record('R', 0, name)},
                                                            {3, node_record('D', 2, "JOHN DOE")}}));
    std::string padded = activity;
    padded.resize(30, ' ');
    EXPECT_EQ(listed().at(0), "  1  " + padded + "*  " + name + " - " + city);

    std::size_t before = capture.bytes().size();
    check_chat_request();
    EXPECT_NE(sent_since(before).find("\x1b[0;1;31m(" + name + ") on node (2) wants to CHAT with you!\a"),
              std::string::npos)
        << sent_since(before);
}

TEST_F(NodeTest, WithoutANodeFileTheListShowsNothing) {
    std::size_t before = capture.bytes().size();
    show_node_list();
    EXPECT_EQ(sent_since(before), "");
}

// ---- chat requests

TEST_F(NodeTest, AChatRequestIsShownOnceAndTakenOutOfTheRecord) {
    m.write_file("C:\\LNTREQ", "Type CHAT at the board's prompt.\r\n");
    m.write_file(node_file, node_file_image(10, {2, 3},
                                            {{2, node_record('R', 0, "JANE ROE", "SPRINGFIELD")},
                                             {3, node_record('D', 2, "JOHN DOE", "ANYTOWN", "Playing")}}));
    m.set_current_directory("C:\\");
    std::size_t before = capture.bytes().size();
    check_chat_request();
    std::string sent = sent_since(before);
    EXPECT_NE(sent.find("\r\x1b[K"), std::string::npos) << "the prompt line is cleared first";
    EXPECT_NE(sent.find("\x1b[0;1;31m(JANE ROE) on node (2) wants to CHAT with you!\a\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("Type CHAT at the board's prompt."), std::string::npos) << "LNTREQ is shown";
    EXPECT_TRUE(output().redraw_at_next_key) << "the interrupted prompt or screen is drawn again";
    EXPECT_EQ(file().substr(10 + 2 * 104, 104), node_record('D', 0, "JOHN DOE", "ANYTOWN", "Playing"));

    output().line_count = 1;
    m.advance(31000);
    before = capture.bytes().size();
    check_chat_request();
    EXPECT_EQ(sent_since(before), "") << "the request was answered once";
}

TEST_F(NodeTest, RequestsAreLookedForAtMostOncePerIntervalAcrossMidnights) {
    // A request from node 2 is planted before every call; a call that looks
    // takes it out and shows it.
    struct Step {
        int day, hour, minute, second;
        bool looks;
    };
    const Step steps[] = {
        {15, 10, 0, 10, true},   // the first call looks at once
        {15, 10, 0, 20, false},
        {15, 10, 0, 40, true},   // 30 seconds on
        {15, 10, 1, 10, true},
        {15, 10, 1, 20, false},
        {15, 10, 1, 40, true},
        {15, 23, 59, 50, true},
        {16, 0, 0, 5, false},    // midnight: 15 seconds on
        {16, 0, 0, 20, true},
        {16, 0, 0, 40, false},
        {16, 23, 59, 50, true},
        {17, 0, 0, 10, false},   // the second midnight
        {17, 0, 0, 20, true},
        {17, 0, 0, 40, false},
        {17, 0, 0, 50, true},
    };
    for (const Step& s : steps) {
        m.set_date_time(1994, 6, s.day, s.hour, s.minute, s.second);
        m.write_file(node_file, node_file_image(10, {2, 3}, {{2, node_record('R', 0, "JANE ROE")}, {3, node_record('D', 2)}}));
        std::size_t before = capture.bytes().size();
        check_chat_request();
        bool shown = sent_since(before).find("wants to CHAT") != std::string::npos;
        EXPECT_EQ(shown, s.looks) << s.day << " " << s.hour << ":" << s.minute << ":" << s.second;
        EXPECT_EQ(file()[10 + 2 * 104 + 2], s.looks ? '\0' : '\x02');
        output().line_count = 1;
    }
}

TEST_F(NodeTest, RequestsAreNotLookedForWhereTheFileHasNoRecordForThisNode) {
    struct Case {
        const char* what;
        bool multi_node;
        std::string node;
        std::string bytes;
    };
    const std::string request = node_file_image(10, {3}, {{2, node_record('R', 0, "JANE ROE")}, {3, node_record('D', 2)}});
    // Node 7's request lies where a record would be, but the header
    // counts five nodes.
    std::string five_nodes = word(145) + word(5) + word(104) + std::string(2, '\0');
    for (int n = 1; n <= 10; ++n) five_nodes += node_record('D', 2);
    const Case cases[] = {
        {"a single-node board", false, "3", request},
        {"a node without number", true, "", request},
        {"a header of five nodes before ten records", true, "7", five_nodes},
        {"a record size of 50", true, "3", node_file_image(10, {3}, {{3, node_record('D', 2).substr(0, 50)}}, 50)},
        {"a file cut inside this node's record", true, "3", request.substr(0, 10 + 2 * 104 + 50)},
        {"a header of four bytes", true, "3", request.substr(0, 4)},
    };
    for (const Case& c : cases) {
        reset_node_state();
        board().config.multi_node = c.multi_node;
        be_node(c.node);
        m.write_file(node_file, c.bytes);
        std::size_t before = capture.bytes().size();
        check_chat_request();
        EXPECT_EQ(sent_since(before), "") << c.what;
        EXPECT_EQ(file(), c.bytes) << c.what;
    }
}

TEST_F(NodeTest, ARequestFromANodeTheFileDoesNotHoldShowsNoName) {
    m.write_file(node_file, node_file_image(10, {3}, {{3, node_record('D', 40000)}}));
    std::size_t before = capture.bytes().size();
    check_chat_request();
    EXPECT_NE(sent_since(before).find("() on node (40,000) wants to CHAT with you!"), std::string::npos)
        << sent_since(before);
}

// A caller on COM2, through the door's UART driver or the FOSSIL driver.
using CallerLineTest = terminal_test::WithCallerLine<NodeTest>;

// The request comes while the caller sits at a line input, and the line
// is slow: the message still waits to go out when the prompt is drawn
// again, and must not be thrown away with it.
TEST_P(CallerLineTest, ARequestDuringALineInputReachesTheCallerWhole) {
    board().config.request_check_seconds = 5;
    m.write_file(node_file, node_file_image(10, {2, 3}, {{2, node_record('R', 0, "JANE ROE")}, {3, node_record('D')}}));
    m.at(5000, [this] {
        line->hold_output(true);
        std::string f = file();
        f[10 + 2 * 104 + 2] = 2;  // node 2 asks, as the board's software writes it
        m.write_file(node_file, f);
    });
    m.at(12000, [this] { line->hold_output(false); });
    m.at(15000, [this] { line->send("\r"); });
    output().last_line = "Command? ";
    Str255 answer;
    input_line(answer, 20);
    EXPECT_NE(line->sent().find("(JANE ROE) on node (2) wants to CHAT with you!\a\r\n"), std::string::npos)
        << line->sent();
    EXPECT_NE(line->sent().rfind("Command? "), std::string::npos) << "the prompt is drawn again";
}

INSTANTIATE_TEST_SUITE_P(Drivers, CallerLineTest, ::testing::Values(false, true), terminal_test::driver_name);

// ---- many nodes at once

// Sixteen door processes, nodes 1 to 16 of a 250-node file (two bytes of
// the active bitmap shared by eight nodes each), set and clear their bits
// and rewrite their records hundreds of times at once; nodes 17 to 250 hold
// entries nobody touches.  Afterwards every bit and every record is what
// its node wrote last.
TEST_F(NodeTest, SixteenNodesWritingAtOnceLoseNoBitAndNoRecord) {
    constexpr int writers = 16;
    constexpr int rounds = 300;
    std::vector<int> active;
    std::map<int, std::string> records;
    for (int n = writers + 1; n <= 250; ++n) {
        records[n] = node_record('A', 0, "KEEP " + std::to_string(n), "CITY", "untouched");
        if (n % 3 != 0) active.push_back(n);
    }
    for (int n = 1; n <= writers; ++n) {
        records[n] = node_record('U', 0, "START");
        active.push_back(n);
    }
    m.write_file(node_file, node_file_image(250, active, records));
    close_debug_log();

    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int n = 1; n <= writers; ++n) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A node of its own: real pauses between lock tries, its own
            // opens of the file.
            ::close(gate[1]);
            char go;
            if (::read(gate[0], &go, 1) != 0) ::_exit(3);
            platform::set_clock(platform::host::host_clock());
            be_node(std::to_string(n));
            std::string name = "NODE " + std::to_string(n);
            for (int round = 1; round <= rounds; ++round) {
                set_node_status('A', name, "CITY " + std::to_string(n), "round " + std::to_string(round));
                set_node_status('\0', name, "", "");
            }
            if (n % 2 == 0) set_node_status('C', name, "LAST", "done");
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // all start together
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    std::vector<int> expected_active;
    for (int n : active)
        if (n > writers) expected_active.push_back(n);
    for (int n = 1; n <= writers; ++n) {
        std::string name = "NODE " + std::to_string(n);
        if (n % 2 == 0) {
            records[n] = node_record('C', 0, name, "LAST", "done");
            expected_active.push_back(n);
        } else {
            records[n] = node_record('\0', 0, name);
        }
    }
    std::string expected = node_file_image(250, expected_active, records);
    std::string got = file();
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got.substr(0, 6 + 2 * 32), expected.substr(0, 6 + 2 * 32)) << "the bitmaps";
    for (int n = 1; n <= 250; ++n) {
        std::size_t at = 6 + 2 * 32 + std::size_t(n - 1) * 104;
        EXPECT_EQ(got.substr(at, 104), expected.substr(at, 104)) << "record " << n;
    }
}

// Fifty door processes, nodes 11 to 60, write their records at once into a
// file the board made for ten nodes, with records of 128 bytes and an
// older version.  The file grows, again and again as higher nodes come,
// and ends up holding sixty nodes: the board's ten entries with both their
// bits as they were, and each door's entry as it wrote it last.
TEST_F(NodeTest, FiftyNodesGrowingAFileTooSmallForThemLoseNoEntry) {
    constexpr int lowest = 11;
    constexpr int highest = 60;
    constexpr int rounds = 3;
    std::map<int, std::string> records;
    for (int n = 1; n < lowest; ++n)
        records[n] = node_record(char('A' + n), 0, "BOARD NODE " + std::to_string(n), "CITY", "its own") +
                     std::string(24, 'y');
    std::vector<int> active = {1, 3, 4, 9, 10};
    const std::vector<int> first = {2, 9};
    m.write_file(node_file, node_file_image(10, active, records, 128, 140, first));
    close_debug_log();

    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int n = lowest; n <= highest; ++n) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char go;
            if (::read(gate[0], &go, 1) != 0) ::_exit(3);
            platform::set_clock(platform::host::host_clock());
            be_node(std::to_string(n));
            std::string name = "NODE " + std::to_string(n);
            for (int round = 1; round <= rounds; ++round) {
                set_node_status('C', name, "", "");
                set_node_status('A', name, "CITY " + std::to_string(n), "Getting Help");
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // all start together
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    for (int n = lowest; n <= highest; ++n) {
        records[n] = node_record('A', 0, "NODE " + std::to_string(n), "CITY " + std::to_string(n), "Getting Help");
        active.push_back(n);
    }
    std::string expected = node_file_image(highest, active, records, 128, 140, first);
    std::string got = file();
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got.substr(0, 6 + 2 * 8), expected.substr(0, 6 + 2 * 8)) << "the header and the bitmaps";
    std::string lost;
    for (int n = 1; n <= highest; ++n) {
        std::size_t at = 6 + 2 * 8 + std::size_t(n - 1) * 128;
        if (got.compare(at, 128, expected, at, 128) != 0) lost += " " + std::to_string(n);
    }
    EXPECT_EQ(lost, "") << "the records of these nodes are not what they wrote last";
}

}  // namespace
