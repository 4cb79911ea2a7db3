// The built door and the caller's character set, with the caller's
// terminal rebuilt by libvterm, answering the door's questions itself: a
// UTF-8 terminal sees the cards' box characters as Unicode box characters,
// a code page 437 terminal on the same door gets the bytes as ever, the
// probe leaves nothing on either screen, and a UTF-8 character typed at a
// prompt reaches the door as its code page 437 byte.
#include <gtest/gtest.h>

#include "support/caller_screen.h"
#include "support/door_caller.h"
#include "support/door_process.h"
#include "support/loopback.h"
#include "support/shell.h"
#include "support/tmux_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace test_support {
// Test names and messages show the terminal by its name.
void PrintTo(CallerCharset c, std::ostream* os) { *os << (c == CallerCharset::utf8 ? "Utf8" : "CodePage437"); }
}  // namespace test_support

namespace {

using test_support::CallerCharset;
using test_support::CallerScreen;
using test_support::read_all;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A copy of the demo board with a caller whose graphics are not known, so
// that the door asks the terminal.
struct Board {
    fs::path dir;
    Board() {
        char pattern[] = "/tmp/drawpick-charset-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        dir = pattern;
        fs::copy(fs::path(DRAWPICK_SOURCE_DIR) / "demo", dir, fs::copy_options::recursive);
        std::string command = (fs::path(DRAWPICK_BINARY_DIR) / "make-pcboard-sys").string() + " --users " +
                              (dir / "PCB" / "USERS").string() + " --out " + (dir / "PCB" / "PCBOARD.SYS").string() +
                              " --record 2 --time 30 --graphics N >/dev/null";
        if (std::system(command.c_str()) != 0) dir.clear();
    }
    ~Board() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// The door on a stdio line of two pipes, and the caller's terminal (UTF-8
// unless set) on the other ends: everything the door sends is fed to the
// terminal, and what the terminal answers goes back.
class CallerOnStdio : public ::testing::Test {
protected:
    CallerCharset terminal = CallerCharset::utf8;
    Board board;
    pid_t door = -1;
    int from_door = -1, to_door = -1;
    std::string received;
    std::unique_ptr<CallerScreen> screen;

    void SetUp() override {
        if (!CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
        ASSERT_FALSE(board.dir.empty());
    }
    void TearDown() override {
        test_support::kill_door(door);
        for (int fd : {from_door, to_door})
            if (fd >= 0) ::close(fd);
    }
    void start_door(std::vector<std::string> extra_env = {}) {
        screen = std::make_unique<CallerScreen>(25, 80, terminal);
        int in[2], out[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        to_door = in[1];
        from_door = out[0];
        std::vector<std::string> env = {"DOSDRIVE_C=" + board.dir.string(), "COM1=stdio", "PATH=/usr/bin:/bin"};
        for (std::string& e : extra_env) env.push_back(e);
        door = test_support::start_built_door_on_stdio(board.dir.string(), env, {"DRAWPICK.CFG", "C:\\PCB"}, in[0],
                                                       out[1]);
        ::close(in[0]);
        ::close(out[1]);
        ASSERT_GT(door, 0);
    }
    void send(const std::string& keys) {
        ASSERT_EQ(::write(to_door, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // Reads what the door sends until text has come after `from` (true),
    // the terminal answering as it goes.
    bool read_until(const std::string& text, int limit_ms, std::size_t from = 0) {
        auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (received.find(text, from) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{from_door, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) return false;
            char buf[4096];
            ssize_t n = ::read(from_door, buf, sizeof buf);
            if (n <= 0) return false;
            received.append(buf, std::size_t(n));
            screen->feed(std::string_view(buf, std::size_t(n)));
            std::string answers = screen->take_answers();
            if (!answers.empty()) send(answers);
        }
        return true;
    }
    int wait_for_door(int limit_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (Clock::now() < end) {
            int status = 0;
            if (::waitpid(door, &status, WNOHANG) == door) {
                door = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            read_until("\x01\x02never", 50);
        }
        return -1;
    }
};

std::string terminal_name(CallerCharset c) { return c == CallerCharset::utf8 ? "Utf8" : "CodePage437"; }

// A UTF-8 terminal and a code page 437 one, each on the door as it stands.
class CallerCharsetTest : public CallerOnStdio, public ::testing::WithParamInterface<CallerCharset> {
protected:
    void SetUp() override {
        terminal = GetParam();
        CallerOnStdio::SetUp();
    }
};

TEST_P(CallerCharsetTest, TheCardsShowTheirBoxCharactersAndTheProbeLeavesNothing) {
    const bool utf8 = terminal == CallerCharset::utf8;
    start_door();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(read_until("MENU ITEMS", 20000)) << received;
    // What the caller's screen held just before the menu cleared it: the
    // detection wiped its line, the probe's character included.
    std::size_t menu_clear = received.find("\x1b[2J", received.find("\x1b[6n"));
    ASSERT_NE(menu_clear, std::string::npos);
    CallerScreen before_menu(25, 80, terminal);
    before_menu.feed(std::string_view(received).substr(0, menu_clear));
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(before_menu.row(y), std::string(80, ' ')) << before_menu.dump();

    std::size_t menu_at = received.size();
    test_support::play_a_pick_from_the_menu(from_door, received, to_door);
    if (HasFatalFailure()) return;
    std::size_t cards_end = received.find("FOR MAIN MENU", menu_at);
    ASSERT_NE(cards_end, std::string::npos);
    std::string cards = received.substr(menu_at, cards_end - menu_at);
    CallerScreen on_cards(25, 80, terminal);
    on_cards.feed(std::string_view(received).substr(0, cards_end));
    // The first card's frame: double top edge with its corners, the
    // separator's tee.
    EXPECT_EQ(on_cards.cell(1, 3).ch, 0xD5) << on_cards.dump();
    EXPECT_EQ(on_cards.cell(2, 3).ch, 0xCD);
    EXPECT_EQ(on_cards.cell(20, 3).ch, 0xB8);
    EXPECT_EQ(on_cards.cell(1, 5).ch, 0xC3);
    EXPECT_EQ(on_cards.cell(1, 11).ch, 0xD4);
    if (utf8) {
        EXPECT_NE(cards.find("\u2552"), std::string::npos);  // the top-left corner, in UTF-8
        EXPECT_EQ(cards.find('\xD5'), std::string::npos) << "a code page 437 byte on a UTF-8 line";
    } else {
        EXPECT_NE(cards.find("\xD5"), std::string::npos);  // as the door has always sent it
        EXPECT_EQ(cards.find("\xE2\x95"), std::string::npos) << "UTF-8 on a code page 437 line";
    }
    EXPECT_EQ(wait_for_door(20000), 0);
}

// At the more prompt of a long menu screen the caller types a character
// of code page 437 in UTF-8: the door has it as its byte (its debug log,
// a copy of what it sends, holds the echo in code page 437), and the echo
// reaches the caller as the character typed.
TEST_F(CallerOnStdio, ACharacterTypedAtAPromptArrivesAsItsCodePage437Byte) {
    {
        std::ofstream scr(board.dir / "DOOR" / "DRAWPICK.SCR", std::ios::binary | std::ios::trunc);
        scr << "\x1b[2J";
        for (int i = 1; i <= 40; ++i) scr << "Line " << i << " of a long menu screen\r\n";
    }
    start_door({"LNTDEBUG=ON"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(read_until("More:", 20000)) << received;
    std::size_t at = received.size();
    send("\u00BD");  // one half, byte ABh (a character the line editor takes)
    EXPECT_TRUE(read_until("\u00BD", 10000, at)) << received.substr(at);
    ::kill(door, SIGHUP);  // the board ends the call
    EXPECT_EQ(wait_for_door(20000), 0);
    std::string log = read_all(board.dir / "DOOR" / "DEBUG.OUT");
    std::size_t prompt = log.rfind("More:");
    ASSERT_NE(prompt, std::string::npos) << log;
    std::string after = log.substr(prompt);
    EXPECT_NE(after.find('\xAB'), std::string::npos) << after;
    EXPECT_EQ(after.find("\u00BD"), std::string::npos) << after;
}

// The sysop's screen at a real terminal (tmux) while a UTF-8 caller on a
// listen: line is asked: it shows the detection's line and nothing of the
// probe, which went to the caller alone.
TEST(CallerCharsetMirror, TheSysopsScreenShowsNothingOfTheProbe) {
    if (test_support::run("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    if (!CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
    Board board;
    ASSERT_FALSE(board.dir.empty());
    int port = test_support::free_port();
    fs::path exit_file = board.dir / "exit-code";
    using test_support::shell_word;
    std::string command = "cd " + shell_word((board.dir / "DOOR").string()) + " && DOSDRIVE_C=" +
                          shell_word(board.dir.string()) + " COM1=listen:127.0.0.1:" + std::to_string(port) + " " +
                          shell_word(std::string(DRAWPICK_BINARY_DIR) + "/drawpick") + " DRAWPICK.CFG 'C:\\PCB'; echo $? > " +
                          shell_word(exit_file.string()) + "; sleep 60";
    test_support::TmuxTerminal t("drawpick-charset", command);
    ASSERT_TRUE(t.wait_for("Waiting for a caller")) << t.dump();
    int line = test_support::connect_to(port);
    ASSERT_GE(line, 0);
    std::string received;
    ASSERT_TRUE(test_support::read_until(line, received, "\x1b[6n", 20000)) << received;
    CallerScreen caller(25, 80, CallerCharset::utf8);
    caller.feed(received);
    // The door waits for the answer now, with its line on the sysop's screen.
    ASSERT_TRUE(t.wait_for("[ANSI detect]")) << t.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The probe's two bytes as the local screen would show them (code page
    // 437), or its character.
    for (const std::u32string& row : t.rows())
        EXPECT_EQ(row.find_first_of(U"\u251C\u00BA\u00E7"), std::u32string::npos)
            << "the probe on the sysop's screen:\n" << t.dump();
    std::string answer = caller.take_answers();
    EXPECT_EQ(answer, "\x1b[1;2R");
    ASSERT_EQ(::write(line, answer.data(), answer.size()), ssize_t(answer.size()));
    std::size_t at = received.size();
    ASSERT_TRUE(test_support::read_until(line, received, "MENU ITEMS", 20000, at)) << received.substr(at);
    ASSERT_TRUE(t.wait_for("MENU ITEMS")) << t.dump();
    ASSERT_EQ(::write(line, "6\r", 2), 2);
    EXPECT_EQ(test_support::exit_code_written(exit_file, 30), 0) << t.dump();
    ::close(line);
}

INSTANTIATE_TEST_SUITE_P(Terminals, CallerCharsetTest, ::testing::Values(CallerCharset::utf8, CallerCharset::cp437),
                         [](const ::testing::TestParamInfo<CallerCharset>& info) { return terminal_name(info.param); });

}  // namespace
