// The caller log, the board's record of the call for the sysop: one line
// of exactly 62 characters for each event, appended as it happens (macros
// expanded, or as it stands), with a copy on the board's printer.
#include "terminal/caller_log.h"

#include <cstring>

#include "board/records.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"
#include "terminal/macros.h"
#include "terminal/output.h"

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
