// The small guards of a call: the input-error counter, the command-line
// length check and the automatic disconnect warning.
#include "terminal/guards.h"

#include "board/records.h"
#include "board/startup.h"
#include "board/time_limits.h"
#include "runtime/errors.h"
#include "runtime/message_slots.h"
#include "serial/carrier.h"
#include "terminal/caller_log.h"
#include "terminal/input.h"
#include "terminal/output.h"

// Counts one bad input; at the limit the caller is dropped.  A limit
// below 1 starts the count again.
void count_input_error(int16_t limit) {
    ErrorState& e = error_state();
    if (limit < 1) {
        e.input_error_count = 0;
        return;
    }
    ++e.input_error_count;
    if (e.input_error_count < limit) return;
    constexpr std::string_view text = "Excessive Input Errors!";
    emit_newline();
    log_message(text, true);
    end_call_for(text);
}

// A command line too long for the command processor is reported and
// emptied, so that nothing is run.
void check_command_length(Str255& command) {
    if (command.size() <= 125) return;
    log_message("WARNING: COMMAND LINE TOO LONG!", true);
    log_plain_message(command, true);
    log_message("PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES.", true);
    command.clear();
}

// The warning line of the automatic disconnect.
void show_disconnect_warning(int16_t minutes) {
    macro_slots().p5w = minutes < 0 ? 0 : static_cast<uint16_t>(minutes);
    show("$RED$Warning: Automatic disconnect in ($5W$) minute");
    show_plain_line(minutes == 1 ? "! " : "s! ");
}

// While the door waits for input: one warning for each new minute value
// below 5, in the full door mode only.  A prompt's line is drawn again
// below it at once; a game's screen, which the warning is written over,
// once the caller could read it: at the next key.
void check_disconnect_warning(bool over_a_screen) {
    ErrorState& e = error_state();
    int16_t m = minutes_left();
    if (m == e.last_warned_minutes || start_state().run_mode != '-') return;
    e.last_warned_minutes = m;
    if (m >= 5) return;
    erase_line(0);
    show_disconnect_warning(m);
    beep();
    if (over_a_screen)
        request_redraw_at_next_key();
    else
        request_redraw();
}

// How long until the minutes left take the next value that is warned of
// (4 down to 0), for a wait that sleeps, from how long until they reach 0
// (ms_until_time_up): the same minute turns, the warned ones the last
// four before it and the one that ends the time.  -1 where no warning is
// given.
int32_t ms_until_disconnect_warning(int32_t to_time_up) {
    if (to_time_up < 0 || start_state().run_mode != '-') return -1;
    constexpr int32_t warned_turns_ms = 4 * 60000;
    if (to_time_up > warned_turns_ms) return to_time_up - warned_turns_ms;
    return (to_time_up - 1) % 60000 + 1;  // the next minute's turn
}
