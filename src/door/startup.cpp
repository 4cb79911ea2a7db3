// From a bare process to a running call: the command line by which the
// board (or the sysop, for a local test) started the door, the door
// configuration file that chooses the serial driver, the local call, and
// start_door, which brings every part up in order.
#include "door/startup.h"

#include "board/board_files.h"
#include "board/board_reader.h"
#include "board/other_drop_files.h"
#include "board/records.h"
#include "board/startup.h"
#include "platform/platform.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/message_slots.h"
#include "runtime/program_info.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "sysop/nodes.h"
#include "terminal/caller_log.h"
#include "terminal/macros.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/status_area.h"
#include "terminal/time_limits.h"

namespace {

// What a command line of fewer than two words shows before its fatal end,
// on the local screen and again on standard error once the screen is given
// back (--help and the man page say the whole).
constexpr std::string_view usage_lines[] = {
    "Usage:    drawpick CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]",
    "Example:  drawpick DRAWPICK.CFG C:\\PCB LOCAL",
    "Settings: DOSDRIVE_C ... DOSDRIVE_Z, COM1 ... COM8 and more in the environment",
    "Exits:    0 every normal end, 99 a fatal error (also written to $door.err)",
    "More:     drawpick --help, man drawpick, the README",
};

// Command-line word i (from 1); empty when there is none.
std::string_view word(int i) {
    platform::Process& p = platform::process();
    return (i >= 1 && i <= p.arg_count()) ? p.arg(i) : std::string_view();
}

// The current directory of the current drive.
ShortStr<50> current_directory() { return ShortStr<50>(platform::dos().current_directory()); }

// The file name of a path for the caller log: slashes read as backslashes,
// and a path too long to be held whole keeps its last part.
ShortStr<50> logged_name(std::string_view path) {
    std::size_t cut = 0;
    if (path.size() > 50) {
        std::size_t slash = path.find_last_of("/\\");
        if (slash != std::string_view::npos) cut = slash;
    }
    return strip_directory(path.substr(cut));
}

// What the board's files said that other parts keep as their own: the
// caller's port and its flow control and seven bits for the serial line,
// the board's default colour for the output (the local screen takes it at
// once).
void take_board_settings() {
    BoardData& b = board();
    SerialState& serial_line = serial();
    serial_line.com_port = b.config.com_port;
    serial_line.cts_ignored = b.config.cts_ignored;
    serial_line.seven_bit = b.seven_bit;
    if (b.config.default_colour.empty()) return;
    output().colour_table[0] = b.config.default_colour;
    stdout_write(concat("\x1B[", b.config.default_colour.view(), "m"));
}

// A board's directory without any drop file the door reads: a fatal
// report that names the directory and every name looked for.
[[noreturn]] void no_drop_file() {
    macro_slots().p2 = start_state().system_dir;
    error_exit("[9990] No drop file in $2$: none of PCBOARD.SYS, DOOR32.SYS, DOOR.SYS, DORINFO1.DEF to 9, DORINFO0.DEF");
}

}  // namespace

// The one-time initialisation: the shared records cleared, the command-line
// words taken, the file names derived, COMSPEC read.
void init_startup() {
    StartState& s = start_state();
    s.version_text = program_version;
    reset_board();
    reset_reader();

    s.word_count = platform::process().arg_count();
    s.config_file_name = word(1);
    s.system_dir = word(2);
    if (s.system_dir.size() == 3) s.system_dir.cut(2);
    s.run_mode = '-';
    s.more_prompts_off = false;
    if (s.word_count >= 3) {
        std::string_view mode = word(3);
        if (!mode.empty()) s.run_mode = mode[0];
        s.more_prompts_off = mode.size() == 2 && mode[1] == 'G';
    }

    board().config.caller_log = HeapStr{};
    s.door_bat_name = make_path(s.system_dir, "$DOOR.BAT");
    s.pcboard_sys_name = make_path(s.system_dir, "PCBOARD.SYS");
    auto comspec = platform::env().get("COMSPEC");
    s.comspec = comspec ? *comspec : std::string_view();
}

// Brings the door up for the call: error handling, the board's files or
// the local call, the serial line, the status area, the debug log and the
// first time check.  Every failure on the way is fatal.
void start_door() {
    StartState& s = start_state();
    BoardData& b = board();
    s.program_name = base_name(s.config_file_name);

    install_exit_handler();

    if (s.word_count < 2) {
        stdout_writeln();
        for (std::string_view line : usage_lines) {
            stdout_writeln(line);
            platform::process().add_exit_note(line);
        }
        error_exit(" Invalid command parameters");
    }

    s.local_mode = word(s.word_count) == "LOCAL";
    if (!s.local_mode) {
        ShortStr<64> other_drop_file = find_other_drop_file();
        if (other_drop_file.empty()) {
            if (!file_exists(s.pcboard_sys_name)) no_drop_file();
            read_pcboard_sys();
            read_pcboard_dat();
            take_board_settings();
            read_door_config();
            load_user();
        } else {
            read_other_drop_file(other_drop_file);
            take_board_settings();
            read_door_config();
            // The door's own log begins the call's entry as a board's log
            // would; the file names stand as they are.
            Str255 line = concat("@SYSDATE@ (@SYSTIME@) ", b.config.multi_node ? "($NODE$)" : "", " $NAME$ (",
                                 b.connect_text.view(), ") ");
            expand_macros(line);
            line += concat(logged_name(platform::process().program_path()).view(), " ",
                           logged_name(other_drop_file).view());
            caller_log_plain_line(line);
        }
    } else {
        setup_local_call();
    }

    colour_normal();
    com_open();
    check_carrier();
    open_status_area();

    s.home_dir = current_directory();
    s.door_res_name = make_path("", "$DOOR.RES");
    ShortStr<64>& debug_log_name = error_state().debug_log_name;
    auto capfile = platform::env().get("CAPFILE");
    if (capfile && !capfile->empty()) {
        debug_log_name = *capfile;
    } else {
        debug_log_name = "DEBUG";
        if (b.config.multi_node) debug_log_name += b.config.node_number.view();
        debug_log_name += ".OUT";
    }
    ShortStr<50> archive = word_text(b.user.archive_number);
    archive += b.config.archive_ext;
    s.scratch_name = archive;
    s.mail_name = archive;

    ErrorState& e = error_state();
    if (e.debug_flag) open_debug_log();

    prompt_state().pending_input.clear();
    output().type_ahead.clear();

    if (e.debug_log_open)
        text_writeln(e.debug_log, concat(date_text().view(), " ", time_text().view(), " (", b.connect_text.view(),
                                         ") ", b.caller_full_name.view()));

    check_event_limit(1);
    enter_node();
}

// Reads the door configuration file's first line, which chooses the serial
// driver: a first letter I or H the door's own UART driver, any other the
// FOSSIL driver.  An empty first line keeps the door's own driver.
void read_door_config() {
    StartState& s = start_state();
    s.home_dir = current_directory();
    s.use_fossil = false;
    if (s.config_file_name == "NONE") return;
    TextFile config;
    assign_text_file(config, s.config_file_name);
    if (text_reset(config) != 0) cant_open(10000);
    Str255 line;
    text_readln(config, line);
    upper_case(line);
    if (!line.empty() && line[0] != 'I' && line[0] != 'H') s.use_fossil = true;
    text_close(config);
}

// A call by the sysop at the local keyboard: the drop file's fields made
// up, the board's configuration and user record 1 read, and the call
// logged.
void setup_local_call() {
    StartState& s = start_state();
    BoardData& b = board();
    PcbSys& p = b.pcb;
    s.run_mode = 'K';
    s.home_dir = current_directory();

    b.connect_text = "Local";
    b.caller_full_name = "SYSOP";
    b.caller_first_name = "SYSOP";

    put_padded(p.logon_time, time_text(), sizeof p.logon_time);
    put_padded(p.caller_alarm, "-1", sizeof p.caller_alarm);
    p.user_record[0] = 1;
    p.user_record[1] = 0;
    p.logon_minute = minutes_since_midnight();
    p.time_allowed = 120;
    p.conference_add = 0;
    p.credit_minutes = 0;
    p.add_minutes = 0;
    p.conference = b.user.last_conference;
    p.graphics = 'N';
    put_padded(p.full_name, "SYSOP", sizeof p.full_name);

    b.ansi_mode = false;
    read_pcboard_dat();
    take_board_settings();
    load_user();
    if (b.config.local_graphics) {
        b.ansi_mode = true;
        p.graphics = 'Y';
    }

    // The program's and the configuration file's names stand as they are.
    Str255 line = concat("@SYSDATE@ (@SYSTIME@) ", b.config.multi_node ? "($NODE$)" : "", " SYSOP (Local) (N) ");
    expand_macros(line);
    line += concat(logged_name(platform::process().program_path()).view(), " ", logged_name(s.config_file_name).view());
    caller_log_plain_line(line);
}
