// The caller's time at the end of the call: the board's event that runs at
// logoff.
#include "door/time_limits.h"

#include "board/records.h"
#include "board/startup.h"
#include "files/commands.h"
#include "runtime/utilities.h"
#include "terminal/caller_log.h"
#include "terminal/time_limits.h"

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
