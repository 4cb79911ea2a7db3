// The key reader and the line editor on the simulated PC: the waiting loop
// against the virtual clock (inactivity bells and limit, time-outs, no
// spinning), where keys come from, and every key rule of the line editor.
// The local call's output is captured through the debug log, which gets a
// copy of every byte the caller would receive.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "board/records.h"
#include "game/game.h"
#include "platform/sim.h"
#include "platform/sim_line.h"
#include "runtime/local_screen.h"
#include "runtime/text_files.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "terminal/console_state.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/status_area.h"
#include "terminal/terminal_fixture.h"

namespace {

using terminal_test::occurrences;

class InputTest : public terminal_test::TerminalTest {
protected:
    void SetUp() override {
        TerminalTest::SetUp();
        caller_with_ten_hours();
        BoardData& b = board();
        b.config.idle_limit_minutes = 0;
    }

    // The sysop types the keys one by one, a tenth of a second apart, so
    // that each arrives while the door waits for it.
    void type(std::string_view keys) {
        uint32_t when = 100;
        for (char c : keys) {
            m.at(when, [this, c] { m.push_key(uint8_t(c)); });
            when += 100;
        }
    }

    // A line edited from empty with the keys typed, and what the caller saw.
    struct Edited {
        std::string buffer;
        std::string seen;
    };
    Edited edit(std::string_view keys, int16_t maximum, bool echo = true, std::string_view initial = "") {
        Str255 buffer(initial);
        type(keys);
        start_capture();
        edit_line(buffer, maximum, echo);
        return {buffer.str(), captured()};
    }
};

// ---------------------------------------------------------------- read_key

TEST_F(InputTest, InactivityBellsRingBeforeTheLimitEndsTheCall) {
    board().config.idle_limit_minutes = 2;
    std::memcpy(board().pcb.caller_alarm, "-1", 2);  // the bells sound locally too
    // The local bell count sampled in the middle of every second of the wait.
    std::vector<int> bells_by_second(125, -1);
    for (uint32_t s = 0; s < bells_by_second.size(); ++s)
        m.at(s * 1000 + 500, [this, s, &bells_by_second] { bells_by_second[s] = m.bells(); });

    uint64_t start = m.now_ms();
    start_capture();
    uint8_t key = read_key();
    std::string seen = captured();

    EXPECT_EQ(key, carrier_lost_key);
    EXPECT_TRUE(drop_caller());
    EXPECT_NEAR(double(m.now_ms() - start), 120000.0, 1000.0);
    std::vector<int> rang_at;
    for (std::size_t s = 1; s < bells_by_second.size() && bells_by_second[s] >= 0; ++s)
        if (bells_by_second[s] > bells_by_second[s - 1]) rang_at.push_back(int(s));
    EXPECT_EQ(rang_at, (std::vector<int>{55, 58, 62, 90, 115, 118}));
    EXPECT_EQ(occurrences(seen, "\a"), 6);
    EXPECT_NE(seen.find("Keyboard Time Expired!"), std::string::npos);
}

TEST_F(InputTest, WaitingHandsItsDeadlineInsteadOfSpinning) {
    board().config.idle_limit_minutes = 2;
    uint64_t releases = m.releases();
    EXPECT_EQ(read_key(), carrier_lost_key);
    // About one release per second of the wait; a loop that spun on the
    // idle step would release the time slice thousands of times.
    EXPECT_LT(m.releases() - releases, 300u);
}

TEST_F(InputTest, WithoutAnIdleLimitTheReaderWaitsForTheKey) {
    m.at(3600 * 1000, [this] { m.push_key('x'); });
    uint64_t start = m.now_ms();
    uint64_t releases = m.releases();
    EXPECT_EQ(read_key(), 'x');
    EXPECT_FALSE(drop_caller());
    EXPECT_GE(m.now_ms() - start, 3600u * 1000);
    EXPECT_LT(m.now_ms() - start, 3601u * 1000);
    EXPECT_LT(m.releases() - releases, 2u * 3600);
}

TEST_F(InputTest, AChatNeverRunsIntoTheInactivityLimit) {
    board().config.idle_limit_minutes = 2;
    chat_state().chat_active = true;
    m.at(300 * 1000, [this] { m.push_key('c'); });
    EXPECT_EQ(read_key(), 'c');
    EXPECT_FALSE(drop_caller());
}

TEST_F(InputTest, UsedUpTimeEndsTheWait) {
    board().pcb.time_allowed = 1;  // one minute from logon
    uint64_t start = m.now_ms();
    EXPECT_EQ(read_key(), carrier_lost_key);
    EXPECT_TRUE(drop_caller());
    EXPECT_LE(m.now_ms() - start, 61u * 1000);
}

TEST_F(InputTest, ReadKeyWithinTimesOutAfterItsMilliseconds) {
    uint64_t start = m.now_ms();
    uint64_t releases = m.releases();
    EXPECT_EQ(read_key_within(750), no_key);
    EXPECT_GE(m.now_ms() - start, 750u);
    EXPECT_LE(m.now_ms() - start, 800u);
    EXPECT_LT(m.releases() - releases, 5u);

    m.at(300, [this] { m.push_key('k'); });
    start = m.now_ms();
    EXPECT_EQ(read_key_within(750), 'k');
    EXPECT_LT(m.now_ms() - start, 400u);
}

// A timed wait sleeps between the moments it has work at: the status
// area's fixed seconds, the clock's minutes (where the caller's time can
// run out) and its own end.  The normal view still comes back at second 2,
// and a used-up time still ends the wait at the minute's turn.
TEST_F(InputTest, ATimedWaitWakesOnlyWhenThereIsWork) {
    m.advance(20500);                                // 10:00:20.50
    m.at(200, [this] { m.push_extended(0x47); });  // Home: the legend
    uint64_t start = m.now_ms();
    uint64_t releases = m.releases();
    EXPECT_EQ(read_key_within(30000), no_key);
    EXPECT_GE(m.now_ms() - start, 30000u);
    EXPECT_LE(m.releases() - releases, 8u);  // a wake at every second would be 30
    EXPECT_EQ(status_state().last_status_view, StatusView::normal);

    board().pcb.time_allowed = 1;  // used up at 10:01:00
    EXPECT_EQ(read_key_within(30000), carrier_lost_key);
    EXPECT_TRUE(drop_caller());
    EXPECT_GE(m.ms_since_midnight(), 36060000u);
    EXPECT_LE(m.ms_since_midnight(), 36060010u);
}

// Only time ends a timed wait: a sysop key the console took is no key.
// The caller's time limit is watched meanwhile, as the key reader does.
TEST_F(InputTest, ReadKeyWithinGoesOnPastSysopKeysAndEndsWithTheCallersTime) {
    m.at(200, [this] { m.push_extended(0x47); });
    uint64_t start = m.now_ms();
    EXPECT_EQ(read_key_within(750), no_key);
    EXPECT_GE(m.now_ms() - start, 750u);
    EXPECT_EQ(status_state().last_status_view, StatusView::legend);

    board().pcb.time_allowed = 1;  // one minute from logon
    start = m.now_ms();
    EXPECT_EQ(read_key_within(30000), no_key);
    EXPECT_EQ(read_key_within(30000), carrier_lost_key);
    EXPECT_TRUE(drop_caller());
    EXPECT_LE(m.now_ms() - start, 61u * 1000);
}

TEST_F(InputTest, TypeAheadComesBeforeTheKeyboard) {
    m.push_keys("a");
    emit_raw("listing");  // the output funnel keeps the key typed meanwhile
    m.push_keys("b");
    EXPECT_EQ(output().type_ahead, "a");
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 'b');
}

TEST_F(InputTest, KeysThatAreNoKeys) {
    // An extended local key goes to the sysop console.
    m.push_extended(0x47);
    EXPECT_EQ(read_key(), no_key);
    EXPECT_EQ(status_state().last_status_view, StatusView::legend);
    EXPECT_EQ(m.keys_left(), 0u);

    // The carrier-lost code typed locally is not a key either.
    m.push_key(carrier_lost_key);
    EXPECT_EQ(read_key(), no_key);
    EXPECT_FALSE(drop_caller());

    // Aborted output or an asked-for redraw: Ctrl-K.
    request_redraw();
    EXPECT_EQ(read_key(), key_ctrl_k);

    // A call that must end: the carrier-lost code at once.
    output().line_count = 1;
    carrier_state().drop_caller = true;
    uint64_t start = m.now_ms();
    EXPECT_EQ(read_key(), carrier_lost_key);
    EXPECT_EQ(m.now_ms(), start);
}

TEST_F(InputTest, TheAccountingClassInForceIsPutBack) {
    status_state().last_status_view = StatusView::legend;
    select_accounting_class('7');
    EXPECT_EQ(input_state().accounting_class, '7');
    EXPECT_EQ(input_state().class_start, 36000);  // 10:00:00
    EXPECT_EQ(status_state().last_status_view, StatusView::normal);

    // A class changed while a key is awaited (as a chat does) is undone.
    m.at(1500, [] { select_accounting_class('3'); });
    m.at(2500, [this] { m.push_key('k'); });
    EXPECT_EQ(read_key(), 'k');
    EXPECT_EQ(input_state().accounting_class, '7');
    EXPECT_EQ(input_state().class_start, 36002);
}

// ---------------------------------------------------------------- edit_line

TEST_F(InputTest, TabFillsToTheNextMultipleOfFour) {
    struct Case {
        const char* keys;
        const char* buffer;
        bool bell;
    } cases[] = {
        {"\t\r", "    ", false},
        {"\t\t\r", "        ", false},
        {"\t\t\t\r", "          ", false},   // the third TAB stops at the maximum
        {"\t\t\t\t\r", "          ", true},  // a TAB at the maximum tries one space
        {"ab\t\r", "ab  ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Edited e = edit(c.keys, 10);
        EXPECT_EQ(e.buffer, c.buffer);
        EXPECT_EQ(e.seen.find("\a\x18\b \b") != std::string::npos, c.bell);
    }
}

TEST_F(InputTest, EchoOffShowsDotsAndKeepsTheRealCharacters) {
    Edited e = edit("se\tc\r", 10, false);
    EXPECT_EQ(e.buffer, "se  c");
    EXPECT_EQ(e.seen.find("se"), std::string::npos);
    EXPECT_EQ(occurrences(e.seen, "."), 5);
}

TEST_F(InputTest, AFullBufferRingsAndRefuses) {
    Edited e = edit("abcd\r", 3);
    EXPECT_EQ(e.buffer, "abc");
    EXPECT_NE(e.seen.find("abc\a\x18\b \b"), std::string::npos);
    EXPECT_EQ(e.seen.find('d'), std::string::npos);
}

TEST_F(InputTest, RubbingOut) {
    struct Case {
        const char* keys;
        const char* initial;
        const char* buffer;
        int rub_outs;
    } cases[] = {
        {"abc\x1b\r", "", "", 3},       // ESC: one BS-space-BS per character
        {"\x1bz\r", "old", "z", 3},     // ESC also clears the text the line started with
        {"abc\b\x7f\r", "", "a", 2},    // BS and DEL drop one each
        {"\b\r", "", "", 0},            // nothing to drop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Edited e = edit(c.keys, 20, true, c.initial);
        EXPECT_EQ(e.buffer, c.buffer);
        EXPECT_EQ(occurrences(e.seen, "\b \b"), c.rub_outs);
    }
}

TEST_F(InputTest, ControlKeysAreIgnoredOrRefused) {
    Edited e = edit("a\x05\x18\x01" "b\r", 20);
    EXPECT_EQ(e.buffer, "ab");
    EXPECT_EQ(occurrences(e.seen, "\x18\x18\x18\b\b\b   \b\b\b"), 1);  // only Ctrl-A is answered
}

TEST_F(InputTest, HighCharactersPassTheBoardsFilter) {
    Edited e = edit("\x82\xb0\r", 20);
    EXPECT_EQ(e.buffer, "\xb0");
    EXPECT_EQ(e.seen.find('\x82'), std::string::npos);
}

TEST_F(InputTest, EnterLeavesThePromptAndTheAnswerAsTheLine) {
    emit_raw("Name? ");
    local_screen().cursor_moved = true;
    Edited e = edit("abc\r", 20);
    EXPECT_EQ(e.buffer, "abc");
    EXPECT_EQ(output().last_line, "Name? abc");
    EXPECT_EQ(output().line_count, 1);
    EXPECT_FALSE(local_screen().cursor_moved);
}

TEST_F(InputTest, CtrlKShowsTheAcknowledgementAndRedrawsThePrompt) {
    emit_raw("Name? ");
    Edited e = edit("ab\x0b" "c\r", 20);
    EXPECT_EQ(e.buffer, "abc");
    EXPECT_NE(e.seen.find("ab^K\r\n\rName? abc"), std::string::npos) << e.seen;
    EXPECT_EQ(output().last_line, "Name? abc");
}

TEST_F(InputTest, AnUnacknowledgedCtrlKRedrawsBeforeTheLineStarts) {
    emit_raw("Name? ");
    output().line_count = 9000;
    Edited e = edit("x\r", 20, true, "ab");
    EXPECT_EQ(e.seen.substr(0, 14), "^K\r\n\rName? abx");
    EXPECT_EQ(e.buffer, "abx");
}

TEST_F(InputTest, RedrawAfterASysopActionHasNoCtrlKLine) {
    emit_raw("Name? ");
    type("ab");
    // The sysop's key acts on the caller's screen and asks for the redraw.
    m.at(250, [this] {
        request_redraw();
        m.push_extended(0x47);
    });
    m.at(400, [this] { m.push_keys("c\r"); });
    Str255 buffer;
    start_capture();
    edit_line(buffer, 20, true);
    std::string seen = captured();
    EXPECT_EQ(buffer, "abc");
    EXPECT_NE(seen.find("ab\rName? abc"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("^K"), std::string::npos);
}

// What the console shows to be read (a node list, a chat request) stands
// above the prompt, whose line comes back below it at once, before the
// caller types again.
TEST_F(InputTest, AfterWhatIsToBeReadThePromptsLineComesBackAtOnce) {
    emit_raw("Name? ");
    type("ab");
    std::string before_key;
    m.at(250, [this] {
        show_plain_line("\r\nNODE LIST");
        request_redraw_at_next_key();
    });
    m.at(1500, [&] {
        before_key = captured();
        m.push_keys("c\r");
    });
    Str255 buffer;
    start_capture();
    edit_line(buffer, 20, true);
    EXPECT_EQ(buffer, "abc");
    EXPECT_NE(before_key.find("NODE LIST\r\n\rName? ab"), std::string::npos) << before_key;
    EXPECT_FALSE(output().redraw_at_next_key);
}

TEST_F(InputTest, EchoMovesToANewLineBeyondColumn79) {
    emit_raw(std::string(78, '-'));
    Edited e = edit("ab\r", 20);
    EXPECT_EQ(e.buffer, "ab");
    EXPECT_NE(e.seen.find("a\r\nb"), std::string::npos);
}

TEST_F(InputTest, AnEndingCallReturnsTheCarrierLostCodeAtOnce) {
    emit_raw("Name? ");
    type("ab");
    m.at(500, [] { carrier_state().drop_caller = true; });
    Str255 buffer;
    edit_line(buffer, 20, true);
    EXPECT_EQ(buffer, "\xE3");
    EXPECT_EQ(output().last_line, "Name? ab");  // not replaced by the prompt and answer
}

TEST_F(InputTest, InputLineStartsEmpty) {
    Str255 buffer("old");
    type("new\r");
    input_line(buffer, 10);
    EXPECT_EQ(buffer, "new");
}

// ------------------------------------------------------- a caller on a line

// A call from a caller on COM2, through the door's UART driver or the
// FOSSIL driver.
using CallerInputTest = terminal_test::WithCallerLine<InputTest>;

TEST_P(CallerInputTest, TheSysopsKeysComeBeforeTheCallers) {
    line->send("c");
    EXPECT_TRUE(key_waiting());
    output().type_ahead = "t";
    m.push_keys("k");
    EXPECT_EQ(read_key(), 't');
    EXPECT_EQ(read_key(), 'k');
    EXPECT_FALSE(input_state().waiting_for_caller);  // a local key was taken
    EXPECT_EQ(read_key(), 'c');
    EXPECT_TRUE(input_state().waiting_for_caller);
    EXPECT_FALSE(key_waiting());
}

TEST_P(CallerInputTest, ACallersByteEndsTheWaitAtOnceAndTheCarrierLostCodeIsDropped) {
    m.at(2500, [this] { line->send("\xE3"); });
    m.at(2700, [this] { line->send("d"); });
    uint64_t start = m.now_ms();
    EXPECT_EQ(read_key(), 'd');
    EXPECT_EQ(m.now_ms() - start, 2700u);
    EXPECT_FALSE(drop_caller());
}

TEST_P(CallerInputTest, AKeyRightBehindADroppedCarrierLostCodeIsNotHeldBack) {
    m.at(2500, [this] { line->send("\xE3" "e"); });
    uint64_t start = m.now_ms();
    EXPECT_EQ(read_key(), 'e');
    EXPECT_LT(m.now_ms() - start, 2600u) << "the key behind the dropped byte waited for the next second";
}

TEST_P(CallerInputTest, ALostCarrierIsAKeyWaiting) {
    EXPECT_FALSE(key_waiting());
    line->hang_up();
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key_within(750), carrier_lost_key);
    EXPECT_TRUE(drop_caller());
}

INSTANTIATE_TEST_SUITE_P(Drivers, CallerInputTest, ::testing::Values(false, true), terminal_test::driver_name);

}  // namespace
