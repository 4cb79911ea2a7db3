// Handing the call back to the board by one of three roads (a local test,
// a dropped caller, an ordinary exit), the caller log with its printer
// copy, the logoff entries, and the command line another program leaves in
// $DOOR.CMD.
#include "board/shutdown.h"

#include <cstring>

#include "board/board_files.h"
#include "board/board_reader.h"
#include "board/records.h"
#include "board/startup.h"
#include "board/time_limits.h"
#include "display/display_file.h"
#include "files/commands.h"
#include "platform/platform.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "sysop/nodes.h"
#include "sysop/status.h"
#include "terminal/macros.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace {

constexpr int16_t logged_off_by_door = -85;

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

// Records an event for the sysop in the caller log (six blanks and the
// text), and shows it to the caller in white when asked.
void log_message(std::string_view text, bool shown) {
    ShortStr<128> cut = text;
    if (shown) show_line(concat("$WHITE$", cut.view()));
    caller_log_line(concat("      ", cut.view()));
}

// Records an event whose text stands as it is: nothing in it is read as a
// colour code or a macro, on the screens or in the caller log.
void log_plain_message(std::string_view text, bool shown) {
    ShortStr<128> cut = text;
    if (shown) {
        Str255 line = "$WHITE$";
        expand_macros(line);
        line += cut;
        show_plain_line(line);
    }
    caller_log_plain_line(concat("      ", cut.view()));
}

// Appends one line of exactly 62 characters to the caller log (macros
// expanded), with a copy on the printer when the printer switch is on.
void caller_log_line(std::string_view text) {
    Str255 line = text;
    expand_macros(line);
    caller_log_plain_line(line);
}

// Appends one line, as it stands, to the caller log, cut or padded to 62
// characters, with the printer copy.  The log is opened and closed for
// every line.  The board's log may be a link the sysop made; the door's own
// (on a board that keeps none for it) never is.  A line the log cannot take
// (the log cannot be opened, the disk is full) is not lost without a word:
// it goes to $door.err and to standard error, and the call goes on.
void caller_log_plain_line(std::string_view text) {
    if (switch_on(board().pcb.printer)) printer_write(concat(text, "\r\n"));
    const HeapStr& name = board().config.caller_log;
    if (name.view().empty()) return;
    TextFile log;
    assign_text_file(log, name, board().pcboard_files ? FileOwner::board : FileOwner::door);
    Str255 padded = pad_to(text, caller_log_width);
    bool written = text_append(log) == 0;
    if (written) {
        text_writeln(log, padded);
        text_close(log);
        written = !log.write_failed;
    }
    if (!written) report_lost_log_line(name, padded);
}

// A caller-log line that did not reach the log, kept where the sysop will
// look: $door.err and standard error.
void report_lost_log_line(std::string_view log_name, std::string_view line) {
    Str255 header = concat(date_text(), " ", time_text(), " Caller log ", log_name, " did not take this line:");
    write_error_report(header, line);
}

// Sends text to the board's printer port; a time-out switches the printer
// copy off for the rest of the call.
void printer_write(std::string_view text) {
    int16_t port = board().config.printer_port;
    if (port == 0) return;
    ShortStr<128> cut = text;
    platform::Printer& printer = platform::printer();
    for (std::size_t i = 0; i < cut.size(); ++i) {
        uint8_t status = printer.print_char(static_cast<uint8_t>(port - 1), cut.byte(i));
        if (status & 0x01) {
            std::memcpy(board().pcb.printer, " 0", 2);
            output().printer_echo = false;
            return;
        }
    }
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

// Takes the command line another program left in $DOOR.CMD as the caller's
// next answer, and deletes the file.
void take_door_cmd() {
    Str255& pending = prompt_state().pending_input;
    pending.clear();
    ShortStr<50> name = make_path(start_state().system_dir, "$DOOR.CMD");
    if (!file_exists(name)) return;
    if (reader_open(name)) {
        Str255 line = reader_line(254);
        pending = line;
        reader_close();
    }
    file_delete(name);
}
