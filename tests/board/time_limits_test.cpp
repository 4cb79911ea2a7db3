// The caller's time: minutes used and left across midnight, the scheduled
// event that shortens the allowance, the end of a call out of time, the
// sysop's time keys and the event at logoff.
#include "board/records.h"
#include "board/time_limits.h"
#include "board_fixture.h"
#include "door/time_limits.h"
#include "serial/carrier.h"
#include "terminal/console_state.h"
#include "terminal/time_limits.h"

namespace board_test {
namespace {

// Checks the caller's time accounting by setting a simulated clock and the board's records, then
// calling the door's time functions directly. Set-up starts the program, names a caller log and
// begins a default call; a test then moves the clock, adds an event or changes the allowance
// before asking for minutes or running a check. Results are read from return values, the stored
// records, the screen text and the log. The records are shared program state, so the call must be
// set up before the clock-dependent functions run, and table loops put back what an earlier row
// changed.
class TimeLimitsTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        start_with({"NONE", "C:\\PCB"});
        savestr(board().config.caller_log, "C:\\PCB\\CALLER.LOG");
        // Minute 600 is 10:00, so with 60 minutes allowed the default call has 30 left at 10:30
        // and none at 11:00.
        call(600, 60);
    }
    // A call that began at logon (minutes since midnight) with an allowance.
    void call(int16_t logon, int16_t allowed) {
        // The three extra amounts are cleared so that the allowance stands alone, and the level is
        // set above 0 because level 0 makes the minutes left come out as 0.
        PcbSys& p = board().pcb;
        p.logon_minute = logon;
        p.time_allowed = allowed;
        p.add_minutes = 0;
        p.conference_add = 0;
        p.credit_minutes = 0;
        board().security_level = 20;
    }
    // Tests that cross midnight pass day 16; the others stay on the day of the logon.
    void at(int hour, int minute, int day = 15) { m.set_date_time(1994, 6, day, hour, minute, 0); }
    void event(const char* time, int16_t margin) {
        BoardConfig& c = board().config;
        c.event_scheduled = true;
        c.event_time = time;
        c.event_margin = margin;
    }
};

TEST_F(TimeLimitsTest, MinutesSinceLogonAcrossMidnight) {
    struct Case {
        int16_t logon;
        int hour, minute, day;
        int16_t used;
    };
    // Logon at 1430 is 23:50, so 00:10 the next day is 10 + 1440 - 1430 = 20 minutes; the last row
    // reaches 1439 without wrapping.
    const Case cases[] = {{1430, 0, 10, 16, 20}, {600, 10, 0, 15, 0}, {600, 10, 45, 15, 45}, {0, 23, 59, 15, 1439}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logon);
        call(c.logon, 60);
        at(c.hour, c.minute, c.day);
        EXPECT_EQ(minutes_since_logon(), c.used);
    }
}

TEST_F(TimeLimitsTest, MinutesLeftCountsEveryAllowanceAndIsStored) {
    PcbSys& p = board().pcb;
    p.conference_add = 5;
    p.credit_minutes = 10;
    p.add_minutes = 3;
    // The allowance adds up to 60 + 5 + 10 + 3 = 78 minutes; 18 used leave 60.
    at(10, 18);
    EXPECT_EQ(minutes_left(), 60);
    EXPECT_EQ(int(p.minutes_left), 60);
    // 90 minutes used out of 78 give -12: an overrun is kept as a negative number, not raised to
    // zero.
    at(11, 30);
    EXPECT_EQ(minutes_left(), -12);
    EXPECT_EQ(int(p.minutes_left), -12);
    board().security_level = 0;
    EXPECT_EQ(minutes_left(), 0);
    EXPECT_EQ(int(p.minutes_left), 0);
}

TEST_F(TimeLimitsTest, MinutesUntilTheEvent) {
    struct Case {
        const char* time;  // nullptr: no event
        int16_t margin, logon;
        int hour, minute;
        int16_t until;
    };
    // An event time earlier than the logon belongs to the next day, while one between logon and
    // now has passed and gives 0. The margin only decides whether the answer becomes 0: at exactly
    // 5 minutes with a margin of 5, the full 5 come back.
    const Case cases[] = {
        {nullptr, 0, 600, 10, 0, 1000},
        {"12:00", 0, 600, 10, 0, 120},
        {"02:00", 0, 1380, 23, 30, 150},  // the next day: event 1560, now 1410
        {"02:00", 0, 1380, 0, 30, 90},    // past midnight: now counts as 1470
        {"10:03", 5, 600, 10, 0, 0},      // within the margin
        {"10:05", 5, 600, 10, 0, 5},
        {"10:00", 0, 540, 10, 0, 0},      // its very minute
        {"09:50", 0, 540, 10, 0, 0},      // past
        {"ab:cd", 0, 600, 10, 0, 840},    // no digits read as 00:00, the next day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time ? c.time : "none");
        // The rows share one configuration and event() can only switch the event on, so it is
        // switched off first.
        board().config.event_scheduled = false;
        if (c.time) event(c.time, c.margin);
        call(c.logon, 60);
        // Only the row with logon 1380 and clock 00:30 falls on the 16th; 23:30 of the same call
        // is still the 15th.
        at(c.hour, c.minute, c.hour < 10 && c.logon > 1000 ? 16 : 15);
        EXPECT_EQ(minutes_until_event(), c.until);
    }
}

TEST_F(TimeLimitsTest, EventShortensTheAllowanceAndSaysSoOnce) {
    event("10:40", 0);
    at(10, 30);  // 30 of 60 minutes used, the event 10 minutes away
    EXPECT_TRUE(check_event_limit(1));
    EXPECT_EQ(minutes_left(), 10);
    std::string screen = screen_text(m);
    // The figure in brackets is what was left before the cut: 60 - 30 = 30.
    EXPECT_NE(screen.find("Time limit reduced from (30) because an event is scheduled in 10 minutes."),
              std::string::npos)
        << screen;

    // The sysop's five more minutes are cut back at once, without a second message.
    add_credit_seconds(300);
    // The credit itself stays recorded as 5 even though the minutes left are held at 10.
    EXPECT_EQ(int(board().pcb.credit_minutes), 5);
    EXPECT_EQ(minutes_left(), 10);
    std::string again = screen_text(m);
    // The first and last match coincide only if the message, already seen above, is there once.
    EXPECT_EQ(again.find("Time limit reduced"), again.rfind("Time limit reduced"));
    EXPECT_FALSE(check_event_limit(0));
}

TEST_F(TimeLimitsTest, NoReductionSwitchLeavesTheAllowance) {
    event("10:40", 0);
    board().config.no_event_reduction = true;
    at(10, 30);
    EXPECT_TRUE(check_event_limit(1));  // the event still bounds the call
    EXPECT_EQ(minutes_left(), 30);
    EXPECT_EQ(screen_text(m).find("Time limit reduced"), std::string::npos);
}

TEST_F(TimeLimitsTest, EventWithinTheMarginEndsTheCallButIsNotDueAtLogoff) {
    // The event is 3 minutes away, inside its margin of 5, so nothing is left of the allowance and
    // the time check drops the caller.
    event("10:33", 5);
    at(10, 30);
    check_event_limit(1);
    EXPECT_EQ(minutes_left(), 0);
    check_time_limit();
    EXPECT_TRUE(drop_caller());
    EXPECT_FALSE(check_event_limit(0));  // 0 + 5 is not below 1
}

TEST_F(TimeLimitsTest, CallOutOfTimeEndsOnlyInTheFullDoorModes) {
    struct Case {
        char mode;
        bool chat;
        bool dropped;
    };
    const Case cases[] = {{'-', false, true}, {'N', false, true}, {'R', false, false},
                          {'K', false, false}, {'G', false, false}, {'-', true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.mode) + (c.chat ? " chat" : ""));
        // Log and drop flag outlast a row; without clearing both, an earlier drop would hide or
        // fake this row's entry.
        m.write_file("C:\\PCB\\CALLER.LOG", "");
        carrier_state().drop_caller = false;
        start_state().run_mode = c.mode;
        chat_state().chat_active = c.chat;
        at(11, 0);  // 60 of 60 minutes used
        check_time_limit();
        EXPECT_EQ(drop_caller(), c.dropped);
        std::vector<std::string> log = caller_log();
        if (c.dropped) {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0], log_line("      Time Limit Exceeded!"));
            check_time_limit();  // already dropped: no second entry
            EXPECT_EQ(caller_log().size(), 1u);
        } else {
            EXPECT_TRUE(log.empty());
        }
    }
}

TEST_F(TimeLimitsTest, SysopTimeKeysCountWholeMinutes) {
    // Seconds are cut toward zero, not rounded: -59 gives 0 and 119 gives 1.
    const std::pair<int32_t, int16_t> cases[] = {{300, 5}, {-300, -5}, {-60, -1}, {-59, 0}, {119, 1}};
    for (const auto& [seconds, minutes] : cases) {
        SCOPED_TRACE(seconds);
        board().pcb.credit_minutes = 0;
        add_credit_seconds(seconds);
        EXPECT_EQ(int(board().pcb.credit_minutes), minutes);
    }
}

TEST_F(TimeLimitsTest, EventDueAtLogoffRunsAndMovesTheEventFile) {
    // The event falls on the current minute, which already counts as due.
    event("10:00", 0);
    at(10, 0);
    m.write_file("C:\\PCB\\EVENT.SYS", "echo nightly\r\n");
    event_at_logoff();
    EXPECT_TRUE(shutdown_state().event_ran);
    EXPECT_FALSE(m.file_exists("C:\\PCB\\EVENT.SYS"));
    EXPECT_EQ(m.read_file("C:\\PCB\\EVENT.BAT"), "echo nightly\r\n");
    std::vector<std::string> log = caller_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], log_line("      Scheduled Event ran at 10:00"));
    EXPECT_EQ(log[1], std::string(62, '*'));
    EXPECT_EQ(screen_text(m).find("Scheduled Event"), std::string::npos);  // not shown
}

TEST_F(TimeLimitsTest, EventNotDueAtLogoffDoesNothing) {
    event("12:00", 0);
    at(10, 0);
    // The event file is present, so only the two hours still to go keep the event from running.
    m.write_file("C:\\PCB\\EVENT.SYS", "echo nightly\r\n");
    event_at_logoff();
    EXPECT_FALSE(shutdown_state().event_ran);
    EXPECT_TRUE(m.file_exists("C:\\PCB\\EVENT.SYS"));
    EXPECT_TRUE(caller_log().empty());
}

}  // namespace
}  // namespace board_test
