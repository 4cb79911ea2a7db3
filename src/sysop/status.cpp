// The status area below the caller's window and the sysop keys.  This build
// opens and closes the area and keeps the view the keys choose; the area's
// contents and the keys' actions are not drawn or carried out yet.
#include "sysop/status.h"

#include "runtime/errors.h"
#include "runtime/local_screen.h"

// Records the view asked for; the status lines themselves are not drawn yet.
void draw_status(StatusView view) {
    status_state().last_status_view = view;
}

// Reserves the two bottom rows: text standing on them is scrolled up first,
// then the caller's window becomes rows 1 to text_rows, with the cursor on
// its last row.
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

// A sysop key: resets the caller's input-error count and chooses the view.
void sysop_key(uint8_t scan_code) {
    count_input_error(0);
    StatusView view = StatusView::normal;
    if (scan_code == 0x47) view = StatusView::legend;
    else if (scan_code == 0x49) view = StatusView::conference_map;
    else if (scan_code == 0x51) view = StatusView::caller_details;
    draw_status(view);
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
