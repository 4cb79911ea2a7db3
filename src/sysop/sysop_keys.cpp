// The sysop keys: they toggle the call switches kept in the drop file,
// change the caller's time, stuff the caller's input and start the sysop's
// actions; and the memory line of Alt-B.
#include "sysop/sysop_keys.h"

#include "board/records.h"
#include "board/time_limits.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/memory.h"
#include "runtime/utilities.h"
#include "sysop/chat.h"
#include "sysop/nodes.h"
#include "terminal/guards.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/status_area.h"
#include "terminal/time_limits.h"

namespace {

// The PC scan codes of the sysop keys.
enum Scan : uint8_t {
    scan_alt_i = 0x17,
    scan_alt_p = 0x19,
    scan_alt_f = 0x21,
    scan_alt_x = 0x2D,
    scan_alt_b = 0x30,
    scan_alt_n = 0x31,
    scan_alt_m = 0x32,
    scan_f2 = 0x3C,
    scan_f3 = 0x3D,
    scan_f4 = 0x3E,
    scan_f5 = 0x3F,
    scan_f7 = 0x41,
    scan_f8 = 0x42,
    scan_f9 = 0x43,
    scan_f10 = 0x44,
    scan_home = 0x47,
    scan_up = 0x48,
    scan_pgup = 0x49,
    scan_down = 0x50,
    scan_pgdn = 0x51,
    scan_shift_f1 = 0x54,
    scan_shift_f10 = 0x5D,
};

// The most characters a stuffed function-key text may take, its Enter included.
constexpr std::size_t stuffed_keys_max = 128;

// A two-character switch turned over: " 0" when it was on, "-1" otherwise.
void toggle(char (&sw)[2]) {
    if (sw[0] == '-') {
        sw[0] = ' ';
        sw[1] = '0';
    } else {
        sw[0] = '-';
        sw[1] = '1';
    }
}

// The sysop flag turned over to flag, or to blank when it was flag.
void toggle_sysop_flag(char flag) {
    char& f = board().pcb.sysop_flag;
    f = f == flag ? ' ' : flag;
}

// Shift-F1 to Shift-F10: the board's function-key text and Enter become
// the caller's next keys, in place of any typed ahead.
void stuff_function_key(uint8_t scan_code) {
    int k = scan_code - (scan_shift_f1 - 1);
    Str255 keys = concat(board().config.function_key_texts[k - 1].view(), "\r");
    keys.cut(stuffed_keys_max);
    output().type_ahead = keys;
}

}  // namespace

// The door's memory at the local cursor: the largest free DOS block, the
// DOS pool's size, what is taken of it, its blocks taken now and since the
// start, then the stack left below this routine and the largest free
// block of the heap arena.
void memory_report() {
    platform::Memory& mem = platform::memory();
    platform::MemoryFigures f = mem.figures();
    stdout_writeln(concat("[A", long_text(dos_maxavail()), "/B", long_text(int32_t(f.pool_bytes)), "/R",
                          long_text(int32_t(f.used_bytes)), "/T", long_text(f.blocks_used), "/L",
                          long_text(int32_t(f.blocks_taken)), "]", long_text(int32_t(mem.stack_left())), "/",
                          long_text(mem.heap_max_free())));
}

// A key with an extended code from the local keyboard: the caller's
// input-error count starts again, the key's action is carried out and the
// status area shows the view the key chooses.
void sysop_key(uint8_t scan_code) {
    count_input_error(0);

    BoardData& b = board();
    switch (scan_code) {
        case scan_f2: lock_out(); break;
        case scan_f3: toggle(b.pcb.printer); break;
        case scan_f4:
            if (b.pcboard_files) toggle(b.pcb.page_bell);  // only PCBOARD.SYS takes it back to the board
            break;
        case scan_f5: dos_shell(); break;
        case scan_f7: toggle(b.pcb.caller_alarm); break;
        case scan_f8: disconnect_caller(); break;
        case scan_f9:
            toggle(b.pcb.display);
            // Back on, the screen the caller is on is drawn again, so that
            // the sysop sees it at once rather than a blank screen until
            // the caller's next screen.
            if (switch_on(b.pcb.display)) request_redraw();
            break;
        case scan_f10:
            sysop_chat();
            request_redraw();
            break;
        case scan_up: add_credit_seconds(300); break;
        case scan_down: add_credit_seconds(minutes_left() >= 5 ? -300 : -60); break;
        case scan_alt_b:
            memory_report();
            request_redraw_at_next_key();
            break;
        case scan_alt_f:
            if (error_state().debug_log_open)
                close_debug_log();
            else
                open_debug_log();
            break;
        case scan_alt_i:
            // Stopping the file writes nothing over the screen.  The
            // question does; what a translation of its answer showed (a
            // file, a program's result) stands to be read until the next
            // key, as the node list does.
            if (toggle_input_file()) {
                if (prompt_state().translation_shown)
                    request_redraw_at_next_key();
                else
                    request_redraw();
            }
            break;
        case scan_alt_m:
            // Without a node list nothing covers the screen: nothing to draw again.
            if (show_node_list()) request_redraw_at_next_key();
            break;
        case scan_alt_n:
            if (b.pcboard_files) toggle_sysop_flag('N');
            break;
        case scan_alt_p: {
            OutputState& out = output();
            out.printer_echo = !out.printer_echo;
            if (out.printer_echo) {
                b.ansi_mode = false;
                b.pcb.graphics = 'N';
            }
            break;
        }
        case scan_alt_x:
            if (b.pcboard_files) toggle_sysop_flag('X');
            break;
        default:
            if (scan_code >= scan_shift_f1 && scan_code <= scan_shift_f10) stuff_function_key(scan_code);
            break;
    }

    StatusView view = StatusView::normal;
    if (scan_code == scan_home) view = StatusView::legend;
    else if (scan_code == scan_pgup) view = StatusView::conference_map;
    else if (scan_code == scan_pgdn) view = StatusView::caller_details;
    draw_status(view);
}

