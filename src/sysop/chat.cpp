// The sysop's actions that take the call over for a while or end it: chat
// keyboard to keyboard, a shell on the door's machine, keystrokes from a
// text file, locking the caller out of the board and hanging up.
#include "sysop/chat.h"

#include "board/records.h"
#include "board/startup.h"
#include "display/display_file.h"
#include "platform/platform.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "sysop/nodes.h"
#include "terminal/caller_log.h"
#include "terminal/console_state.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace {

// Chat breaks a line at a blank typed past this column, and before any
// character typed past the last.
constexpr uint8_t wrap_column = 68;
constexpr uint8_t last_column = 78;

// One key of the chat, from either side, on both screens.
void chat_key(uint8_t key, uint8_t previous) {
    switch (key) {
        case key_lf:
        case key_ctrl_z:
        case key_esc:
        case no_key:
        case carrier_lost_key:  // the call is over: nothing to show
            break;
        case key_bs:
        case key_del:
            if (console_x() > 1) show_plain("\b \b");
            break;
        case ' ':
            if (console_x() > last_column)
                emit_newline();
            else
                emit_spaces(1);
            break;
        case key_cr: emit_newline(); break;
        default:
            if ((previous == ' ' && console_x() > wrap_column) || console_x() > last_column) emit_newline();
            emit_char(char(key));
            break;
    }
}

// Over a game's screen, which is drawn whole again afterwards (or not at
// all: the call ends), what the sysop's key shows the caller has the
// screen to itself rather than running into the screen's text: the chat,
// the shell's message, the lock-out's line, the parting screen.  The
// cursor goes to the top as well: a terminal of today leaves it where it
// was when the screen is cleared, and the text that follows is lines.
void clear_game_screen() {
    if (!output().whole_screens) return;
    clear_screen();
    goto_xy(1, 1);
}

}  // namespace

// F10: the sysop and the caller type to each other until the sysop presses
// ESC or the call ends; what each side types shows on both screens, the
// sysop's in green and the caller's in white.
void sysop_chat() {
    ChatState& c = chat_state();
    if (c.chat_active) return;
    BoardData& b = board();
    set_node_status('C', field(b.pcb.full_name), field(b.user.city), "");

    c.chat_active = true;
    b.pcb.display[0] = '-';
    b.pcb.display[1] = '1';

    clear_game_screen();
    emit_newline();
    emit_newline();
    stdout_write("Press (ESC) to exit chat mode.  ");
    log_message("Sysop CHAT active at @SYSTIME@", true);
    show_file("LNTCHAT");

    InputState& in = input_state();
    uint8_t previous = '?';
    uint8_t key = '?';
    do {
        output().line_count = 1;
        select_accounting_class('7');
        previous = key;
        key = read_key();
        show(in.waiting_for_caller ? "$WHITE$" : "$GREEN$");
        chat_key(key, previous);
    } while (!(key == key_esc && !in.waiting_for_caller) && key != carrier_lost_key);

    emit_newline();
    log_message("Sysop CHAT ended at @SYSTIME@", true);
    emit_newline();
    c.chat_active = false;
    resume_door_status();
}

// F5: the sysop's command processor on the door's machine; the caller
// stays connected, sees the messages before and after, and gets the
// interrupted prompt again.
void dos_shell() {
    full_window();
    console_clear();
    clear_game_screen();
    emit_newline();
    emit_newline();
    log_message("Sysop exited to DOS at @SYSTIME@", true);
    com_wait_sent();

    stdout_writeln();
    stdout_writeln(concat("Type EXIT to return to ", start_state().program_name.view()));
    platform::process().run_command_processor(start_state().comspec, "");

    platform::DosResult back = platform::dos().change_directory(start_state().home_dir);
    if (back.carry) run_time_error(back.ax);

    console_clear();
    output().line_count = 1;
    emit_newline();
    emit_newline();
    log_message("Sysop back from DOS at @SYSTIME@", true);
    emit_newline();
    request_redraw();
}

// Alt-I: asks for a file whose characters are then taken as typed; pressed
// while such a file is being read, it stops the file.  True when the
// question was asked, on the caller's screen too.
bool toggle_input_file() {
    ChatState& c = chat_state();
    if (c.input_file_active) {
        text_close(c.input_file);
        c.input_file_active = false;
        return false;
    }
    emit_newline();
    prompt_input("Input from what file:", "(Enter)=none? ");
    Str255& answer = prompt_state().pending_input;
    if (answer.empty()) return true;
    if (file_exists(answer)) {
        assign_text_file(c.input_file, answer);
        c.input_file_active = text_reset(c.input_file) == 0;
    }
    answer.clear();
    return true;
}


// F2: the caller's security level in the users file becomes 0 when the
// call ends, so the board locks the caller out, and the call ends now (not
// on a local call).  A board without a users file for the door has no
// level to keep: the caller is locked out of this call only.
void lock_out() {
    BoardData& b = board();
    if (b.local_login) return;
    if (b.pcboard_files) b.user.security = 0;
    clear_game_screen();
    log_message("Automatic Lock-Out completed!", true);
    CarrierState& c = carrier_state();
    c.drop_caller = true;
    c.drop_at_once = true;
}

// F8: the call ends now, after the sysop's parting screen if there is one.
void disconnect_caller() {
    log_message("Automatic Disconnect Completed!", false);
    clear_game_screen();
    show_file("LNTDUMP");
    CarrierState& c = carrier_state();
    c.drop_caller = true;
    c.drop_at_once = true;
}
