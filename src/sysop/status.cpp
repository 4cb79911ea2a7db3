// The status area below the caller's window, drawn on the local console
// only, in four views; and the sysop keys, which toggle the call switches
// kept in the drop file, change the caller's time, stuff the caller's
// input and start the sysop's actions.
#include "sysop/status.h"

#include "board/records.h"
#include "board/startup.h"
#include "board/time_limits.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/memory.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "sysop/chat.h"
#include "sysop/nodes.h"
#include "terminal/input.h"
#include "terminal/output.h"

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

// The legend view's two lines.
constexpr std::string_view legend_first =
    "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.5";
constexpr std::string_view legend_second =
    "  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat ";
static_assert(legend_first.size() == 74);
static_assert(legend_second.size() == 79);

constexpr std::size_t map_columns = 70;
// The most characters a stuffed function-key text may take, its Enter included.
constexpr std::size_t stuffed_keys_max = 128;

// Writes text at the local cursor, never through the output path.
void put(std::string_view text) { stdout_write(text); }

// Writes a number in decimal without padding.
void put_number(int32_t n) { put(long_text(n)); }

// Ends the status line being written.
void end_line() { stdout_writeln(); }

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

// The node field before a status line: the node number on a multi-node
// board, a blank on a single-node board.
void node_field() {
    const BoardData& b = board();
    if (b.config.multi_node) {
        colour_normal();
        put(b.config.node_number.view());
        put(" ");
        colour_reverse();
    } else {
        put(" ");
    }
}

// The normal view: the caller and the connection, then the caller's
// counters, the switches and the time-accounting class.
void normal_lines() {
    const BoardData& b = board();
    const UserRecord& u = b.user;
    put("(");
    put(b.connect_text);
    if (b.pcb.error_corrected[0] == '-') put("E");
    put(") ");
    put(b.caller_full_name);
    put(" - ");
    put(field(u.city));
    const ShortStr<20>& name = start_state().program_name;
    pad_to_column(uint8_t(67 - int(name.size())));
    put(name);
    put(" ");
    put(field(b.pcb.logon_time));
    colour_blink_reverse();
    put(std::string_view(&b.pcb.sysop_flag, 1));
    colour_reverse();
    put(time_text());
    put(" ");
    end_line();

    if (b.security_level > 0) {
        put(" (");
        put(date_key_to_text(field(u.last_date_on)));
        put(")  #On=");
        put_number(u.times_on);
        put("  Sec");
        put_number(b.current_conference);
        put("=");
        put_number(b.security_level);
        put("  Up=");
        put_number(u.uploads);
        put("/");
        put(kbytes_text(u.total_ul_bytes));
        put("  Dn=");
        put_number(u.downloads);
        put("/");
        put(kbytes_text(u.total_dl_bytes));
    }
    put("  (");
    if (switch_on(b.pcb.printer)) put("P");
    if (switch_on(b.pcb.page_bell)) put("B");
    if (switch_on(b.pcb.caller_alarm)) put("A");
    put(")");
    if (output().printer_echo) put("P");
    if (error_state().debug_log_open) put("F");
    pad_to_column(66);
    put(std::string_view(&input_state().accounting_class, 1));
    put(" (Home)=Help ");
}

// The caller-details view: phone numbers, expiry date, a masked password
// and the two comments.
void caller_details_lines() {
    const UserRecord& u = board().user;
    put(" ");
    put(field(u.data_phone));
    put(" /  ");
    put(field(u.home_phone));
    put("  E/D: ");
    put(field(u.expiry_date));
    put("  P/W: ");
    put("************");
    pad_to_column(79);
    end_line();
    put("  C1: ");
    put(field(u.comment1));
    put("   C2: ");
    put(field(u.comment2));
    pad_to_column(79);
}

// The conference map: a ruler of conference numbers, seventy to a page
// (PgUp again turns the page), and the caller's conferences below it.
void conference_map_lines() {
    StatusState& st = status_state();
    int16_t highest = board().highest_conference;
    if (st.last_status_view == StatusView::conference_map && st.map_first_conference + 70 < highest)
        st.map_first_conference = int16_t(st.map_first_conference + 70);
    else
        st.map_first_conference = 0;

    // Characters of the ruler counted from 1, as the template is laid out.
    auto ruler_at = [&st](std::size_t i) -> char& { return st.ruler[i - 1]; };
    ruler_at(6) = ' ';
    for (std::size_t i = 0; i < map_columns; ++i) {
        int n = st.map_first_conference + int(i);
        if (n == 0) {
            ruler_at(i + 7) = 'm';
        } else if (n > highest) {
            ruler_at(i + 7) = ' ';
        } else if (n % 10 == 0) {
            ShortStr<8> s = long_text(n);  // right-aligned in three characters
            while (s.size() < 3) s.insert(0, " ");
            ruler_at(i + 7) = s[1];
            if (s[0] > '0' && s[0] <= '9') ruler_at(i + 6) = s[0];
        } else {
            ruler_at(i + 7) = '.';
        }
    }
    put(st.ruler);
    pad_to_column(79);
    end_line();

    put(" areas: ");
    for (std::size_t i = 0; i < map_columns; ++i) {
        int n = st.map_first_conference + int(i);
        uint8_t flags = n <= highest && n < int(sizeof st.conference_flags) ? st.conference_flags[n] : 0;
        if (n <= highest && (flags & 0x80) != 0) {
            char digit = char('0' + i % 10);
            if (flags & 0x01) colour_blink_reverse();
            put(std::string_view(&digit, 1));
            colour_reverse();
        } else {
            put(" ");
        }
    }
    pad_to_column(79);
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

// Draws the status area in the view asked for, on the local console only;
// the caller's window, the cursor and the attribute are left as they were.
void draw_status(StatusView view) {
    save_attribute();
    check_carrier();

    const uint8_t rows = local_screen().text_rows;
    uint8_t x = console_x();
    uint8_t y = console_y();
    if (y > rows) y = rows;

    full_window();
    console_goto(1, int16_t(rows + 1));
    colour_reverse();

    if (!switch_on(board().pcb.display)) {
        colour_normal();
        console_clear();
        x = 1;
        y = 1;
        hide_cursor();
    } else if (view == StatusView::legend) {
        put(legend_first);
        pad_to_column(79);
        end_line();
        put(legend_second);
    } else {
        node_field();
        switch (view) {
            case StatusView::caller_details: caller_details_lines(); break;
            case StatusView::conference_map: conference_map_lines(); break;
            default: normal_lines(); break;
        }
    }

    text_window(rows);
    console_goto(x, y);
    // With the display off the cursor stays parked below the screen.
    if (!switch_on(board().pcb.display)) hide_cursor();
    status_state().last_status_view = view;
    restore_attribute();
}

// Reserves the two bottom rows: text standing on them is scrolled up first,
// then the caller's window becomes rows 1 to text_rows, with the cursor on
// its last row, and the normal view is drawn.
void open_status_area() {
    uint8_t rows = local_screen().text_rows;
    if (console_y() > rows) stdout_write("\r\n\r\n");
    text_window(rows);
    console_goto(1, rows);
    draw_status(StatusView::normal);
}

// Clears the status rows at the end of a local call and leaves the cursor
// on the caller window's last row.
void close_status_area() {
    uint8_t rows = local_screen().text_rows;
    full_window();
    console_goto(1, rows + 2);
    console_clear_eol();
    console_goto(1, rows + 1);
    console_clear_eol();
    console_goto(1, rows);
}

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
        case scan_f9: toggle(b.pcb.display); break;
        case scan_f10:
            sysop_chat();
            request_redraw();
            break;
        case scan_up: add_credit_seconds(300); break;
        case scan_down: add_credit_seconds(minutes_left() >= 5 ? -300 : -60); break;
        case scan_alt_b:
            memory_report();
            request_redraw();
            break;
        case scan_alt_f:
            if (error_state().debug_log_open)
                close_debug_log();
            else
                open_debug_log();
            break;
        case scan_alt_i:
            toggle_input_file();
            request_redraw();
            break;
        case scan_alt_m:
            show_node_list();
            request_redraw();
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

namespace {
constexpr int32_t normal_view_seconds[] = {2, 30, 55, 58};  // of each minute of a wait
}

// Whether elapsed seconds of a wait stand at one of its fixed seconds.
bool is_status_second(int32_t elapsed) {
    int32_t second = elapsed % 60;
    for (int32_t s : normal_view_seconds)
        if (second == s) return true;
    return false;
}

// The normal view at the wait's fixed seconds, so that a legend, map or
// details view stays up for half a minute at most and the clock runs.
void status_at_second(int32_t elapsed) {
    if (is_status_second(elapsed)) draw_status(StatusView::normal);
}

// The first second after `elapsed` at which status_at_second draws.
int32_t next_status_second(int32_t elapsed) {
    int32_t minute = elapsed - elapsed % 60;
    for (int32_t s : normal_view_seconds)
        if (minute + s > elapsed) return minute + s;
    return minute + 60 + normal_view_seconds[0];
}

// Moves the local cursor to column k of its row: back when it is past k,
// with blanks when it is short of k.
void pad_to_column(uint8_t column) {
    if (console_x() > column) {
        console_goto(column, console_y());
        return;
    }
    while (console_x() < column) {
        uint8_t before = console_x();
        stdout_write(" ");
        if (console_x() <= before) break;  // the window's edge
    }
}
