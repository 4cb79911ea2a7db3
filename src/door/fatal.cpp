// The door's fatal road: the report in $door.err and on both screens, the
// caller log, the node's entry put back, the line released, the pause for a
// sysop who reads it, exit code 99.  The lower layers reach it through the
// door's hooks (error_exit, the exit handler).
#include "door/fatal.h"

#include "board/records.h"
#include "board/startup.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/program_info.h"
#include "runtime/utilities.h"
#include "serial/dispatch.h"
#include "sysop/nodes.h"
#include "terminal/caller_log.h"
#include "terminal/macros.h"
#include "terminal/output.h"

// The door gives up: the error log (its two lines also for standard error
// once the screen is given back), the sysop's and the caller's screens, the
// caller log, the serial line released, the pause, exit code 99.
void fatal_error(std::string_view message) {
    Str255 text = message;
    expand_macros(text);

    // The header names the node when the board's node number is known, and
    // the program by its own name and version.
    // A caller not known yet (a drop file that could not be read) leaves
    // no name and no blank for it.
    const StartState& s = start_state();
    Str255 node = board().config.node_number.view();
    trim_right(node);
    bool caller_known = !board().caller_full_name.empty();
    Str255 header = concat("@SYSDATE@ @SYSTIME@ ", node.empty() ? "" : "($NODE$) ", caller_known ? "@USER@ " : "",
                           "in ", program_title, " ", s.version_text.view());
    expand_macros(header);

    write_error_report(header, text);

    emit_newline();
    stdout_writeln(header);
    log_plain_message(text, true);
    stdout_writeln();
    if (!board().local_login) show_plain_line("Fatal Error!  Returning to system...");
    leave_node();
    com_close();
    close_debug_log();
    pause_before_exit();
    platform::process().halt(99);
    __builtin_unreachable();
}

// The fifteen-second prompt before a fatal end, for a sysop at the
// terminal (none without one); a waiting local key lets the remaining
// waits pass at once (the key stays unread), and the board's hang-up
// signal ends it.
void pause_before_exit() {
    // Nobody sees a headless console: the board gets its node back at once.
    if (!platform::console().on_terminal()) return;
    stdout_write("(15 second delay) Press (Enter): \a\a");
    for (int i = 0; i < 150; ++i) {
        // The board that sent its hang-up signal wants its node back now.
        if (platform::process().hang_up_signalled()) return;
        if (!console_key_waiting()) delay_ms(100);
    }
}
