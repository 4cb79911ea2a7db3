// The sysop's actions on the simulated PC: chat with keys from both sides
// on both screens, the shell with a command of the test's choosing in
// place of the command processor, keystrokes from a file, lock-out and
// disconnect, with the caller-log lines and display files they leave.
#include <filesystem>

#include "display/display_file.h"
#include "door/shutdown.h"
#include "support/caller_screen.h"
#include "sysop/chat.h"
#include "sysop/nodes.h"
#include "sysop/sysop_fixture.h"
#include "sysop/sysop_keys.h"
#include "terminal/console_state.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace sysop_test {
namespace {

using test_support::CallerScreen;

constexpr uint8_t f2 = 0x3C, f5 = 0x3F, f8 = 0x42, f9 = 0x43, f10 = 0x44, alt_i = 0x17;

// The caller-log line of a message: six blanks and the text, 62 wide.
std::string logged(const std::string& text) { return board_test::log_line("      " + text); }

class ChatTest : public SysopTest {
protected:
    // The caller's screen from everything the door sent on the line.
    void caller_screen(CallerScreen& screen) { screen.feed(line.sent()); }
    bool in_caller_log(const std::string& text) {
        for (const std::string& l : caller_log())
            if (l == logged(text)) return true;
        return false;
    }
    int local_row_with(const std::string& text) {
        for (int y = 1; y <= 25; ++y)
            if (row(y).find(text) != std::string::npos) return y;
        return 0;
    }
};

// Keys from the caller (white) and the sysop (green) on both screens, the
// word wrap past column 68 after a blank and past column 78 for any
// character, backspace nowhere at column 1, and ESC ending the chat only
// from the sysop's keyboard.
TEST_F(ChatTest, ChatShowsBothSidesKeysOnBothScreensWithWordWrapAndBackspace) {
    if (!CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
    remote_call();
    clear_screen();
    console_goto(1, 1);
    m.at(100, [&] { line.send("hello"); });
    m.at(200, [&] { m.push_keys("\b there"); });
    m.at(300, [&] { line.send("\r"); });
    m.at(400, [&] { m.push_keys(std::string(68, 'a') + " b\r"); });
    m.at(500, [&] { line.send(std::string(78, 'c') + "d\b\b\b"); });
    m.at(600, [&] { line.send("\x1bz"); });
    m.at(700, [&] { m.push_key(27); });
    sysop_chat();

    EXPECT_FALSE(chat_state().chat_active);
    CallerScreen caller;
    caller_screen(caller);
    // Row 3 holds the opening message, row 4 on the chat.
    const std::string rows[] = {
        "hell there",
        std::string(68, 'a'),
        "b",
        std::string(78, 'c'),
        "z",
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row(4 + i), full(rows[i])) << "local row " << 4 + i;
        EXPECT_EQ(caller.row(4 + i), full(rows[i])) << "caller row " << 4 + i << "\n" << caller.dump();
    }
    EXPECT_EQ(attr(1, 4), 0x0F) << "the caller's keys in white";
    EXPECT_EQ(attr(6, 4), 0x0A) << "the sysop's in green";
    EXPECT_EQ(caller.cell(1, 4).attr, 0x0F);
    EXPECT_EQ(caller.cell(6, 4).attr, 0x0A);
    EXPECT_NE(row(3).find("Press (ESC) to exit chat mode.  Sysop CHAT active at 10:00"), std::string::npos);
    EXPECT_EQ(caller.row(3), full("Sysop CHAT active at 10:00")) << "the ESC hint is the sysop's alone";
    EXPECT_EQ(caller.row(9), full("Sysop CHAT ended at 10:00"));
    // Backspaces that erased: the sysop's after "hello", the caller's after
    // "d"; the two that followed at column 1 sent nothing.
    std::string sent = line.sent();
    int erased = 0;
    for (std::size_t at = sent.find("\b \b"); at != std::string::npos; at = sent.find("\b \b", at + 1)) ++erased;
    EXPECT_EQ(erased, 2);
    EXPECT_TRUE(in_caller_log("Sysop CHAT active at 10:00"));
    EXPECT_TRUE(in_caller_log("Sysop CHAT ended at 10:00"));
}

// F10 turns a display switched off on for good, marks this node as
// chatting on a multi-node board while the chat lasts, shows LNTCHAT, and
// asks for the interrupted prompt to be drawn again.
TEST_F(ChatTest, F10TurnsTheDisplayOnMarksTheNodeAndShowsLntchat) {
    dat(90) = "-1";
    dat(91) = "2";
    m.write_file("C:\\DOOR\\LNTCHAT", "THE SYSOP IS HERE\r\n");
    remote_call();
    sysop_key(f9);
    EXPECT_EQ(node_state().current_node_status, uint8_t('D'));  // the door's own, while it runs
    m.at(1000, [&] {
        EXPECT_TRUE(chat_state().chat_active);
        EXPECT_EQ(input_state().accounting_class, '7');
        EXPECT_EQ(node_state().current_node_status, uint8_t('C'));
        m.push_key(27);
    });
    sysop_key(f10);
    EXPECT_EQ(std::string(board().pcb.display, 2), "-1");
    EXPECT_EQ(node_state().current_node_status, uint8_t('D'));  // back to the door's when the chat ends
    EXPECT_NE(line.sent().find("THE SYSOP IS HERE"), std::string::npos);
    EXPECT_NE(local_row_with("THE SYSOP IS HERE"), 0);
    EXPECT_EQ(output().line_count, 2000);
}

TEST_F(ChatTest, ASecondF10DuringChatDoesNothing) {
    remote_call();
    m.at(100, [&] { m.push_extended(f10); });
    m.at(200, [&] { m.push_key(27); });
    sysop_chat();
    int opened = 0;
    for (const std::string& l : caller_log()) opened += l == logged("Sysop CHAT active at 10:00");
    EXPECT_EQ(opened, 1);
}

// The caller's loss ends the chat with its closing message; nothing is
// shown for the carrier-lost code itself.
TEST_F(ChatTest, TheCallersLossEndsTheChat) {
    remote_call();
    m.at(500, [&] { line.send("bye"); });
    m.at(1000, [&] { line.hang_up(); });
    sysop_chat();
    EXPECT_TRUE(drop_caller());
    EXPECT_FALSE(chat_state().chat_active);
    EXPECT_TRUE(in_caller_log("Sysop CHAT ended at 10:00"));
    for (int y = 1; y <= 23; ++y) EXPECT_EQ(row(y).find('\xE3'), std::string::npos) << row(y);
}

// While the sysop chats, neither the caller's time nor the keyboard
// time-out ends the call; once the chat is over, the time limit does.
TEST_F(ChatTest, TheTimeLimitAndTheKeyboardTimeOutWaitForTheChatToEnd) {
    remote_call();
    board().pcb.time_allowed = 1;
    board().config.idle_limit_minutes = 1;
    m.at(5 * 60 * 1000, [&] { m.push_key(27); });
    sysop_chat();
    EXPECT_GE(m.now_ms(), 5u * 60 * 1000);
    EXPECT_FALSE(drop_caller());
    EXPECT_TRUE(in_caller_log("Sysop CHAT ended at 10:05"));
    EXPECT_EQ(read_key(), carrier_lost_key);
    EXPECT_TRUE(drop_caller());
}

// F5 at a prompt: the command processor runs with an empty tail (here a
// command of the test's own that moves to another directory while the
// caller types), the door comes back to its own directory, and the prompt
// is drawn again and gets the keys the caller typed meanwhile.
TEST_F(ChatTest, F5RunsTheShellAndTheCallerGetsThePromptBack) {
    remote_call();
    std::string screen_during;
    m.on_command([&](std::string_view, std::string_view) {
        for (int y = 1; y <= 25; ++y) screen_during += row(y) + "\n";
        m.set_current_directory("C:\\PCB");
        line.send("7\r");
        return 0;
    });
    m.at(500, [&] { m.push_extended(f5); });
    ask_none("Your pick?");

    EXPECT_EQ(prompt_state().pending_input, "7");
    ASSERT_EQ(m.commands_run().size(), 1u);
    EXPECT_EQ(m.commands_run()[0], start_state().comspec.str() + "|");
    EXPECT_NE(screen_during.find("Sysop exited to DOS at 10:00"), std::string::npos) << screen_during;
    EXPECT_NE(screen_during.find("Type EXIT to return to DRAWPICK"), std::string::npos) << screen_during;
    EXPECT_EQ(platform::dos().current_directory(), "C:\\DOOR");
    EXPECT_TRUE(in_caller_log("Sysop exited to DOS at 10:00"));
    EXPECT_TRUE(in_caller_log("Sysop back from DOS at 10:00"));
    std::string sent = line.sent();
    std::size_t back = sent.find("Sysop back from DOS");
    ASSERT_NE(back, std::string::npos);
    EXPECT_NE(sent.find("Your pick?", back), std::string::npos) << "the prompt is drawn again after the shell";
    EXPECT_FALSE(drop_caller());
}

TEST_F(ChatTest, ACallerWhoHangsUpDuringTheShellIsHandledAfterIt) {
    remote_call();
    m.on_command([&](std::string_view, std::string_view) {
        line.hang_up();
        return 0;
    });
    sysop_key(f5);
    EXPECT_TRUE(drop_caller());
    EXPECT_TRUE(in_caller_log("Sysop back from DOS at 10:00"));
    EXPECT_TRUE(in_caller_log("Carrier Lost ..."));
}

TEST_F(ChatTest, AShellThatLeavesTheDoorNoWayBackIsAFatalError) {
    remote_call();
    m.on_command([&](std::string_view, std::string_view) {
        std::filesystem::rename(m.host_path("C:\\DOOR"), m.root_dir() + "/GONE");
        return 0;
    });
    EXPECT_EQ(exit_code_of([] { sysop_key(f5); }), 99);
}

// Alt-I: the answer names a file whose characters the key reader gives
// out before anything typed, line ends included, until the file ends.
TEST_F(ChatTest, AltIFeedsAFileToTheNextPrompt) {
    remote_call();
    m.write_file("C:\\DOOR\\KEYS.TXT", "HELLO\r\nQ");
    m.push_extended(alt_i);
    m.push_keys("keys.txt\r");
    Str255 typed;
    input_line(typed, 20);
    EXPECT_EQ(typed, "HELLO");
    EXPECT_NE(line.sent().find("Input from what file:"), std::string::npos) << "the caller sees the question too";
    EXPECT_EQ(read_key(), '\n');
    EXPECT_EQ(read_key(), 'Q');
    EXPECT_TRUE(chat_state().input_file_active);
    m.at(100, [&] { line.send("z"); });
    EXPECT_EQ(read_key(), 'z');
    EXPECT_FALSE(chat_state().input_file_active);
    EXPECT_TRUE(prompt_state().pending_input.empty());
}

TEST_F(ChatTest, AltIWithoutAFileOrPressedAgainLeavesNoInputFile) {
    remote_call();
    m.write_file("C:\\DOOR\\KEYS.TXT", "ABC");
    for (const char* answer : {"\r", "nosuch.txt\r"}) {
        m.push_keys(answer);
        EXPECT_TRUE(toggle_input_file()) << "the question was asked";
        EXPECT_FALSE(chat_state().input_file_active) << answer;
    }
    m.push_keys("keys.txt\r");
    EXPECT_TRUE(toggle_input_file());
    ASSERT_TRUE(chat_state().input_file_active);
    EXPECT_EQ(read_key(), 'A');
    EXPECT_FALSE(toggle_input_file()) << "stopping the file asks nothing";
    EXPECT_FALSE(chat_state().input_file_active);
    m.at(100, [&] { line.send("z"); });
    EXPECT_EQ(read_key(), 'z');
}

// F2: only the caller's own record in the users file gets security level
// 0, and the call ends.
TEST_F(ChatTest, F2LocksTheCallerOutInTheirOwnRecordOnly) {
    remote_call();
    std::string before = m.read_file("C:\\PCB\\USERS");
    sysop_key(f2);
    EXPECT_TRUE(drop_caller());
    EXPECT_NE(line.sent().find("Automatic Lock-Out completed!"), std::string::npos);
    EXPECT_TRUE(in_caller_log("Automatic Lock-Out completed!"));
    EXPECT_EQ(exit_code_of([] { end_door(); }), 0);

    std::string after = m.read_file("C:\\PCB\\USERS");
    ASSERT_EQ(after.size(), before.size());
    const std::size_t security = 400 * 1 + 107;  // record 2
    ASSERT_NE(before[security], '\0');
    EXPECT_EQ(after[security], '\0');
    after[security] = before[security];
    EXPECT_TRUE(after == before) << "no other byte of the users file changed";
}

TEST_F(ChatTest, F2OnALocalCallChangesNothingAndF8StillEndsIt) {
    m.write_file("C:\\DOOR\\LNTDUMP", "SO LONG FROM THE SYSOP\r\n");
    local_call();
    uint8_t level = board().user.security;
    sysop_key(f2);
    EXPECT_FALSE(drop_caller());
    EXPECT_EQ(board().user.security, level);
    EXPECT_FALSE(in_caller_log("Automatic Lock-Out completed!"));

    sysop_key(f8);
    EXPECT_TRUE(drop_caller());
    EXPECT_TRUE(in_caller_log("Automatic Disconnect Completed!"));
    EXPECT_EQ(local_row_with("Automatic Disconnect"), 0) << "the disconnect is logged, not shown";
    EXPECT_NE(local_row_with("SO LONG FROM THE SYSOP"), 0);
}

}  // namespace
}  // namespace sysop_test
