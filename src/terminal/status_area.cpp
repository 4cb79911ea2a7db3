// The status area below the caller's window, drawn on the local console
// only, in four views: the caller and the call, the key legend, the
// conference map and the caller's details.
#include "terminal/status_area.h"

#include "board/records.h"
#include "board/startup.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace {

// The legend view's two lines.
constexpr std::string_view legend_first =
    "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.5";
constexpr std::string_view legend_second =
    "  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat ";
static_assert(legend_first.size() == 74);
static_assert(legend_second.size() == 79);

constexpr std::size_t map_columns = 70;

// Writes text at the local cursor, never through the output path.
void put(std::string_view text) { stdout_write(text); }

// Writes a number in decimal without padding.
void put_number(int32_t n) { put(long_text(n)); }

// Ends the status line being written.
void end_line() { stdout_writeln(); }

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
