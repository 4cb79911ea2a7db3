// The caller's time: minutes used and left, the board's scheduled event
// that shortens the allowance, the end of a call whose time is used up,
// the sysop's time adjustments, and the event that runs at logoff.
#include "board/time_limits.h"

#include "board/records.h"
#include "board/shutdown.h"
#include "board/startup.h"
#include "files/commands.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "sysop/chat.h"
#include "terminal/macros.h"
#include "terminal/output.h"
#include "platform/key_path.h"

namespace {

constexpr int16_t minutes_per_day = 1440;
constexpr int16_t no_event = 1000;
constexpr std::string_view time_limit_text = "Time Limit Exceeded!";

}  // namespace

// Minutes since the caller logged on, across midnight.
KEY_PATH int16_t minutes_since_logon() {
    int16_t now = minutes_since_midnight();
    int16_t logon = board().pcb.logon_minute;
    if (now < logon) now = int16_t(now + minutes_per_day);
    return int16_t(now - logon);
}

// The caller's minutes left (may be negative); kept in the drop file's
// minutes-left field as well.
KEY_PATH int16_t minutes_left() {
    BoardData& b = board();
    PcbSys& p = b.pcb;
    int16_t left = 0;
    if (b.security_level != 0)
        left = int16_t(p.time_allowed + p.conference_add + p.credit_minutes + p.add_minutes - minutes_since_logon());
    p.minutes_left = left;
    return left;
}

// Minutes until the board's scheduled event, 0 once it is within the
// margin or past; 1000 when no event is scheduled.
int16_t minutes_until_event() {
    const BoardData& b = board();
    const BoardConfig& c = b.config;
    if (!c.event_scheduled) return no_event;
    std::string_view t = c.event_time.view();
    int16_t hours = digits_int(t.substr(0, 2));
    int16_t minutes = digits_int(t.size() > 3 ? t.substr(3, 2) : std::string_view());
    int16_t event = int16_t(hours * 60 + minutes);
    int16_t logon = b.pcb.logon_minute;
    if (event < logon) event = int16_t(event + minutes_per_day);
    int16_t now = minutes_since_midnight();
    if (now < logon) now = int16_t(now + minutes_per_day);
    int16_t difference = int16_t(event - now);
    return difference < c.event_margin ? int16_t(0) : difference;
}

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
            show_line("$WHITE$Time limit reduced from ($TIME$) because an event is scheduled in $5W$ minutes.");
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

// At logoff: when the board's event is due, it is logged and EVENT.SYS
// becomes EVENT.BAT for the board to run.
void event_at_logoff() {
    if (!check_event_limit(0)) return;
    log_message("Scheduled Event ran at @SYSTIME@", false);
    caller_log_line(caller_log_divider);
    const ShortStr<50>& dir = start_state().system_dir;
    move_file(make_path(dir, "EVENT.SYS"), make_path(dir, "EVENT.BAT"));
    shutdown_state().event_ran = true;
}
