// The caller's time while the call runs: the board's scheduled event that
// shortens the allowance, the end of a call whose time is used up, the
// sysop's time adjustments and the time left on the more prompt.
#include "terminal/time_limits.h"

#include "board/records.h"
#include "board/startup.h"
#include "board/time_limits.h"
#include "platform/key_path.h"
#include "runtime/message_slots.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "terminal/caller_log.h"
#include "terminal/console_state.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace {

constexpr std::string_view time_limit_text = "Time Limit Exceeded!";

}  // namespace

// Shortens the allowance so that the call ends before the event (the
// message once per run).  Mode 1: true when the event bounds the call;
// mode 0: true when the event is due now.
bool check_event_limit(int mode) {
    BoardData& b = board();
    const BoardConfig& c = b.config;
    if (!c.event_scheduled) return false;
    TimeState& t = time_state();
    if (!c.no_event_reduction && minutes_left() > minutes_until_event()) {
        if (!t.reduction_announced) {
            macro_slots().p5w = static_cast<uint16_t>(minutes_until_event());
            // Over a game's screen (the sysop's added time runs into the
            // event) the notice takes a line of its own and stands until
            // the next key, when the screen comes back.
            bool over_a_screen = output().whole_screens;
            if (over_a_screen) erase_line(0);
            show_line("$WHITE$Time limit reduced from ($TIME$) because an event is scheduled in $5W$ minutes.");
            if (over_a_screen) request_redraw_at_next_key();
            t.reduction_announced = true;
        }
        b.pcb.conference_add = int16_t(b.pcb.conference_add + (minutes_until_event() - b.pcb.minutes_left));
    }
    if (mode == 1) return minutes_left() >= minutes_until_event();
    return minutes_until_event() + c.event_margin < 1;
}

// Ends the call when the caller's time is used up (full door modes only,
// never during chat).
KEY_PATH void check_time_limit() {
    TimeState& t = time_state();
    if (t.time_check_running) return;
    t.time_check_running = true;
    char mode = start_state().run_mode;
    if ((mode == '-' || mode == 'N') && !chat_state().chat_active && minutes_left() <= 0 && !drop_caller()) {
        end_call_for(time_limit_text);
        emit_newline();
        log_message(time_limit_text, true);
    }
    t.time_check_running = false;
}

// How long until the caller's time runs out, in milliseconds: the caller's
// time is counted in whole minutes of the clock, so it runs out at the
// minute's turn at which the minutes left reach 0.  -1 where no time
// limit is watched now (not a full door mode, a chat running).
KEY_PATH int32_t ms_until_time_up(int32_t now_ms) {
    char mode = start_state().run_mode;
    if (!(mode == '-' || mode == 'N') || chat_state().chat_active) return -1;
    int32_t to_next_minute = 60000 - now_ms % 60000;
    int16_t left = minutes_left();
    if (left <= 1) return to_next_minute;
    // A day at most: the clock's own day ends every wait's count anyway.
    int32_t minutes = left - 1 > 1440 ? 1440 : left - 1;
    return to_next_minute + minutes * 60000;
}

// The sysop gives or takes time, in whole minutes; added time never
// reaches past a scheduled event.
void add_credit_seconds(int32_t seconds) {
    TimeState& t = time_state();
    if (t.credit_running) return;
    t.credit_running = true;
    int16_t minutes = static_cast<int16_t>(seconds / 60);
    PcbSys& p = board().pcb;
    p.credit_minutes = int16_t(p.credit_minutes + minutes);
    if (minutes > 0) check_event_limit(1);
    t.credit_running = false;
}

// The time-left part of the more prompt.
void show_time_left() { show("$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) "); }
