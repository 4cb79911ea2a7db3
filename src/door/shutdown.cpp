// Handing the call back to the board by one of three roads (a local test,
// a dropped caller, an ordinary exit), and the logoff entries.
#include "door/shutdown.h"

#include <cstring>

#include "board/board_files.h"
#include "board/records.h"
#include "board/startup.h"
#include "board/time_limits.h"
#include "display/display_file.h"
#include "door/time_limits.h"
#include "files/commands.h"
#include "platform/platform.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/message_slots.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "sysop/nodes.h"
#include "terminal/caller_log.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/status_area.h"

namespace {

// The board asked the door to log a dropped caller off itself.
bool pcb_g_set() {
    auto value = platform::env().get("PCB-G");
    return value && !value->empty();
}

}  // namespace

// The door's last act: the logoff entries where they belong, the user
// record and the drop file written back, the line released, exit code 0.
void end_door() {
    const StartState& s = start_state();
    bool dropped = drop_caller();
    if (s.local_mode) {
        logoff_lines(minutes_since_logon());
    } else if (dropped) {
        door_logoff();
        hang_up();
        if (shutdown_state().event_ran || board().config.offhook_after_drop) go_off_hook();
    }
    // The door's own log on a board that keeps none for it closes the call's
    // entry itself.
    if (!s.local_mode && !board().pcboard_files && shutdown_state().orderly_logoff != logged_off_by_door)
        log_call_end(minutes_since_logon());
    save_user();
    leave_node();
    if (s.local_mode)
        close_status_area();
    else
        write_pcboard_sys(dropped ? DropMode::dropped : DropMode::normal);
    com_close();
    close_debug_log();
    platform::process().halt(0);
    __builtin_unreachable();
}

// The logoff entries: minutes used, the farewell, the logoff batch file,
// and the caller-log line that says how the caller left.
void logoff_lines(int16_t minutes) {
    emit_newline();
    macro_slots().p7l = minutes;
    log_message("Minutes Used: $7L$", true);
    emit_newline();
    if (!drop_caller()) show_line("$GREEN$Thanks for calling, $FIRST$!");

    const StartState& s = start_state();
    ShortStr<50> logoff_batch = make_path(s.system_dir, "$$logoff.bat");
    if (file_exists(logoff_batch)) run_command(logoff_batch);
    default_colour();

    log_call_off();
}

// The caller-log lines that close a call's entry: how the caller left, and
// the divider.
void log_call_off() {
    const StartState& s = start_state();
    std::string_view how = "Normally";
    if (s.run_mode == 'G')
        how = "Automatically";
    else if (drop_caller() && shutdown_state().orderly_logoff != logged_off_by_door)
        how = "Abnormally";
    caller_log_line(concat("@SYSDATE@ (@SYSTIME@) ", board().config.multi_node ? "($NODE$)" : "", " $NAME$ Off ", how));
    caller_log_line(caller_log_divider);
}

// The end of a call's entry in the door's own log, for the sysop only: the
// minutes used, how the caller left, the divider.
void log_call_end(int16_t minutes) {
    macro_slots().p7l = minutes;
    log_message("Minutes Used: $7L$", false);
    log_call_off();
}

// The logoff of a dropped caller, done by the door when the board asked
// for it (PCB-G): the user record brought up to date, the logoff entries,
// the event, and the marks the board reads.
void door_logoff() {
    if (!pcb_g_set()) return;
    BoardData& b = board();
    PcbSys& p = b.pcb;
    UserRecord& u = b.user;
    const StartState& s = start_state();
    bool automatic = prompt_state().pending_input.at(1) == 'Q' || s.run_mode == 'G';

    ShortStr<6> today = date_key();
    if (field(u.last_date_on) != today.view()) {
        put_padded(u.last_date_on, today, sizeof u.last_date_on);
        u.minutes_used_today = 0;
    }
    std::memcpy(u.last_time_on, p.logon_time, sizeof u.last_time_on);

    int16_t now = minutes_since_midnight();
    int16_t call_minutes = int16_t(now - p.logon_minute + 1);
    int16_t today_minutes = call_minutes;
    if (now < p.logon_minute) {
        call_minutes = int16_t(call_minutes + 1440);
        today_minutes = int16_t(now + 1);
    }
    u.minutes_used_today = int16_t(u.minutes_used_today + today_minutes - p.credit_minutes);

    output().line_count = -30000;
    if (automatic)
        std::memcpy(p.connect_speed, p.port_speed, sizeof p.connect_speed);
    else
        display_file(b.config.logoff_display_file, DisplayMode::plain_lines);
    logoff_lines(call_minutes);
    event_at_logoff();
    shutdown_state().orderly_logoff = logged_off_by_door;
    if (p.sysop_flag == 'X' && b.pcboard_files) create_empty_file(make_path(s.system_dir, "ENDPCB"));
    if (b.config.sysop_flag_x && p.sysop_flag == ' ') p.sysop_flag = 'X';
}
