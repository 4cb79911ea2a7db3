// The output funnel: every text for the caller goes through emit_raw, which
// sends it to the modem, the debug log, the printer and the local screen,
// keeps the current screen line and polls the sysop's keyboard.  Around it
// the show family, the ANSI primitives, the colours and ANSI detection.
#include "terminal/output.h"

#include <cstring>

#include "board/records.h"
#include "platform/key_path.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/hooks.h"
#include "runtime/local_screen.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "terminal/caller_log.h"
#include "terminal/input.h"
#include "terminal/macros.h"
#include "terminal/prompts.h"

namespace {

// How long a terminal has to answer the cursor-position request.
constexpr int32_t ansi_reply_ms = 6000;
constexpr int32_t ms_per_day = 86400000;

// What tells a UTF-8 terminal from the others: one two-byte UTF-8
// character (c cedilla, one column wide in every UTF-8 terminal) at the
// start of the line.  A UTF-8 terminal's cursor then stands in column 2;
// any other shows two characters and stands in column 3.
constexpr char charset_probe[] = "\r\xC3\xA7";
constexpr uint16_t utf8_probe_column = 2;
// How long a caller already known to have ANSI has to answer the probe on
// its own: a terminal that does not answer costs no more than this.
constexpr int32_t charset_reply_ms = 2000;

// What the caller's terminal sent back for the cursor-position request:
// ESC "[" row ";" column "R".
struct CursorReport {
    bool answered = false;   // the terminal sent something of a report
    bool in_column = false;  // past the ";"
    uint16_t column = 0;
    bool complete = false;   // ended by its final letter
    // A digit of the report: the column's, once past the ";".
    void take_digit(uint8_t key) {
        if (in_column && column < 1000) column = uint16_t(column * 10 + (key - '0'));
    }
};

// Reads the reply to the cursor-position request, for up to limit_ms (a
// clock passing midnight starts the wait again): "[" turns ANSI on, ESC,
// digits and ";" go on, anything else ends it; the report's column is
// kept.
void read_ansi_reply(int32_t limit_ms, CursorReport& report) {
    BoardData& b = board();
    int32_t start = ms_since_midnight();
    bool finished = false;
    while (!finished) {
        int32_t now = ms_since_midnight();
        if (now < start) start = now;
        int32_t passed = now - start;
        if (passed > limit_ms) finished = true;
        if (key_waiting()) {
            uint8_t key = read_key();
            if (key == '[') {
                b.ansi_mode = true;
                b.pcb.graphics = 'Y';
                report = CursorReport{};
                report.answered = true;
            } else if (key == ';') {
                report.in_column = true;
                report.column = 0;
            } else if (key >= '0' && key <= '9') {
                report.take_digit(key);
            } else if (key == key_esc) {
                // part of the report
            } else {
                report.complete = key == 'R' && report.in_column;
                finished = true;
            }
        } else if (!finished) {
            // Wake for the end of the wait, or at midnight, where it starts again.
            int32_t wait = limit_ms + 1 - passed;
            int32_t until_midnight = ms_per_day - now;
            if (until_midnight < wait) wait = until_midnight;
            platform::clock().wake_after(uint32_t(wait < 1 ? 1 : wait));
            give_up_time_slice();
        }
    }
}

// Reads the answer to the probe sent on its own, for up to limit_ms:
// the cursor-position report is taken, and every other key the caller
// types meanwhile is kept for the game, in the order typed.
void read_probe_reply(int32_t limit_ms, CursorReport& report) {
    Str255 kept;
    ShortStr<16> pending;  // a report begun: ESC, "[", digits, ";", digits
    int32_t start = ms_since_midnight();
    for (;;) {
        int32_t now = ms_since_midnight();
        if (now < start) start = now;
        int32_t passed = now - start;
        if (passed > limit_ms) break;
        if (!key_waiting()) {
            platform::clock().wake_after(uint32_t(limit_ms + 1 - passed));
            give_up_time_slice();
            continue;
        }
        uint8_t key = read_key();
        if (key == carrier_lost_key) break;
        if (key == no_key) continue;  // a sysop's key the console took
        if (pending.empty()) {
            if (key == key_esc)
                pending += char(key);
            else
                kept += char(key);
            continue;
        }
        report.answered = true;
        bool digit = key >= '0' && key <= '9';
        bool fits = pending.size() < pending.capacity &&
                    (pending.size() == 1 ? key == '[' : digit || (key == ';' && !report.in_column) ||
                                                            (key == 'R' && report.in_column));
        if (!fits) {
            // Not a report after all: the keys as typed.
            kept += pending;
            pending.clear();
            report = CursorReport{};
            if (key == key_esc)
                pending += char(key);
            else
                kept += char(key);
            continue;
        }
        pending += char(key);
        if (key == ';') report.in_column = true;
        if (digit) report.take_digit(key);
        if (key == 'R') {
            report.complete = true;
            break;
        }
    }
    if (!report.complete) kept += pending;
    OutputState& out = output();
    kept += out.type_ahead;
    out.type_ahead = kept;
}

// ---- the caller's character set

// What CHARSET asks for.
enum class CharsetSetting { cp437, utf8, automatic };

// CHARSET: cp437, utf-8 (or utf8) or auto, in any letter case.  Unset, or
// set to anything else, it is auto on a network or stdio line and cp437 on
// a serial port.
CharsetSetting charset_setting(const platform::LineCharsetHint& hint) {
    std::optional<std::string_view> value = platform::env().get("CHARSET");
    if (value) {
        ShortStr<8> word(*value);
        upper_case(word);
        if (value->size() == word.size()) {
            if (word == "CP437") return CharsetSetting::cp437;
            if (word == "UTF-8" || word == "UTF8") return CharsetSetting::utf8;
            if (word == "AUTO") return CharsetSetting::automatic;
        }
    }
    return hint.serial_port ? CharsetSetting::cp437 : CharsetSetting::automatic;
}

// Settles the caller's character set where nothing needs asking: CHARSET
// names one, or the caller's telnet client has named its own.  True when
// the caller's terminal is still to be asked (CHARSET auto on a line).
bool settle_charset_unasked() {
    platform::LineCharsetHint hint = com_charset_hint();
    if (!hint.line) return false;
    switch (charset_setting(hint)) {
        case CharsetSetting::cp437: com_use_charset(platform::LineCharset::cp437); return false;
        case CharsetSetting::utf8: com_use_charset(platform::LineCharset::utf8); return false;
        case CharsetSetting::automatic: break;
    }
    if (!hint.settled) return true;
    com_use_charset(hint.charset);
    return false;
}

// Once the probe is answered: a telnet client that named its set
// meanwhile has the last word; otherwise a cursor that the two bytes moved
// by one column is a UTF-8 terminal's, and two columns (or an answer cut
// short) keep code page 437.  A terminal that does not answer at all is, on
// a network or stdio line, a program of today's (a raw client, a line-mode
// telnet), which shows UTF-8; on a serial port it keeps code page 437.
void settle_probed_charset(const CursorReport& report) {
    platform::LineCharsetHint hint = com_charset_hint();
    if (hint.settled) {
        com_use_charset(hint.charset);
        return;
    }
    bool utf8 = report.complete ? report.column == utf8_probe_column : !report.answered && !hint.serial_port;
    com_use_charset(utf8 ? platform::LineCharset::utf8 : platform::LineCharset::cp437);
}

// The probe on its own, for a caller already known to have ANSI: at the
// start of the caller's line, blanked again once answered; the local
// screen is not touched, and keys typed meanwhile are not lost.
void probe_charset_alone() {
    com_write(charset_probe);
    com_write("\x1b[6n");
    com_wait_sent();
    CursorReport report;
    read_probe_reply(charset_reply_ms, report);
    if (!report.complete) input_state().late_report_expected = true;
    com_write("\r  \r");
    com_wait_sent();
    settle_probed_charset(report);
}

}  // namespace

namespace {

// What the funnel does before each text: the caller's abort carried out,
// a "^K" line after one, the local keyboard looked at.
KEY_PATH void before_text() {
    OutputState& out = output();
    take_caller_abort();
    if (out.line_count > 8000) {
        out.line_count = 2000;
        show_line("^K");
    }
    take_local_key(false);
}

// What the funnel does with a text besides sending it to the caller: the
// debug log, the printer, last_line and the local screen.
KEY_PATH void beside_the_caller(std::string_view text) {
    OutputState& out = output();
    BoardData& b = board();
    ErrorState& err = error_state();
    if (err.debug_log_open) {
        text_write(err.debug_log, text);
        if (err.debug_log.io_result != 0) run_time_error(uint16_t(err.debug_log.io_result));
    }
    if (out.printer_echo) printer_write(text);
    if (uint8_t(text[0]) == key_bel && b.pcb.caller_alarm[0] == ' ') text.remove_prefix(1);
    if (!text.empty()) {
        if (text[0] == key_cr)
            out.last_line.clear();
        else
            out.last_line.append(text);
    }
    if (switch_on(b.pcb.display) && !text.empty()) {
        stdout_write(text);
        int result = standard_output().io_result;
        if (result != 0) run_time_error(uint16_t(result));
    }
}

}  // namespace

// Takes a key from the local keyboard if one is there: an extended key
// goes to the sysop console (with hold, it waits in held_sysop_key for
// the next wait for a key instead), Ctrl-K aborts the output, the
// carrier-lost code is dropped, every other key waits in type_ahead for
// the key reader (a key that finds type_ahead full, 255 keys unread, is
// dropped).
void take_local_key(bool hold) {
    if (!console_key_waiting()) return;
    uint8_t key = console_read_key();
    if (key == key_extended) {
        uint8_t code = console_read_key();
        if (hold)
            output().held_sysop_key = code;
        else
            door_hooks().sysop_key(code);
    } else if (key == key_ctrl_k) {
        // The UART handler runs the same abort; it must never see the
        // buffer indexes and counts half reset.
        uint16_t flags = disable_interrupts();
        abort_output();
        restore_interrupts(flags);
    } else if (key == carrier_lost_key) {
        // never stored as a key
    } else {
        output().type_ahead.append(char(key));
    }
}

// Sends one text, unchanged, to the caller, the debug log, the printer and
// the local screen, and keeps last_line.
KEY_PATH void emit_raw(std::string_view text_in) {
    // A copy on the stack: the text may be a view of last_line or of another
    // of the states this routine changes.  Only the text's own bytes are
    // copied (a cleared 255-byte string costs more than most texts).
    char copy[255];
    std::size_t length = text_in.size() < sizeof copy ? text_in.size() : sizeof copy;
    if (length != 0) std::memcpy(copy, text_in.data(), length);
    std::string_view text(copy, length);
    before_text();
    if (text.empty()) return;
    if (!board().local_login) com_write(text);
    beside_the_caller(text);
}

// One character through the funnel.
KEY_PATH void emit_char(char c) { emit_raw(std::string_view(&c, 1)); }

// Ends the line: waits for room in the transmit buffer, checks the carrier,
// sends CR LF and counts the line.  CR and LF are the funnel's two texts,
// each kept and shown as emit_char would, but they reach the caller in one
// write (a line end is one step of the output, not two).
void emit_newline() {
    uart_wait_room();
    check_carrier();
    before_text();
    if (!board().local_login) com_write("\r\n");
    const char cr = key_cr, lf = key_lf;
    beside_the_caller(std::string_view(&cr, 1));
    beside_the_caller(std::string_view(&lf, 1));
    output().line_count = int16_t(output().line_count + 1);
}

// Shows a text as it stands, without macro expansion.
void show_plain(std::string_view text) {
    trace_text(text);
    emit_raw(text);
}

// Shows a text as it stands and ends the line.
void show_plain_line(std::string_view text) {
    show_plain(text);
    emit_newline();
}

// Shows a text with its colour codes and macros expanded.
void show(std::string_view text) {
    trace_text(text);
    Str255 work(text);
    expand_macros(work);
    emit_raw(work);
}

// Shows an expanded text and ends the line.
void show_line(std::string_view text) {
    show(text);
    emit_newline();
}

// Rings the caller's bell (and the sysop's, when the caller alarm is on).
void beep() { emit_char(char(key_bel)); }

// Sends count blanks.
void emit_spaces(uint8_t count) {
    Str255 blanks;
    for (uint8_t i = 0; i < count; ++i) blanks.append(' ');
    emit_raw(blanks);
}

// Clears the current screen line: with ANSI by clear-to-end-of-line, else by
// overwriting what was sent since the last CR (plus extra) with blanks.
void erase_line(int16_t extra) {
    OutputState& out = output();
    if (out.printer_echo) printer_write("\n");
    if (board().ansi_mode) {
        show_plain("\r\x1b[K");
    } else {
        // The count is taken before the CR, which empties last_line.
        uint8_t count = uint8_t(extra + int16_t(out.last_line.size()));
        emit_char(key_cr);
        emit_spaces(count);
        emit_char(key_cr);
    }
    default_colour();
}

// Ctrl-K: the caller's pending output and input are thrown away and the next
// emit_raw acknowledges the abort.
void abort_output() {
    empty_ring_buffers();
    abort_door_output();
}

// The main program's half of an abort: the next emit_raw acknowledges it,
// and what was typed ahead and the pending answers are thrown away.
void abort_door_output() {
    output().line_count = 9000;
    output().type_ahead.clear();
    prompt_state().pending_input.clear();
}

// Carries out the rest of a caller's Ctrl-K that the UART's interrupt
// handler has left for the main program (it emptied the rings itself).
// The output path and the key reader look here before they look at the
// line count.
KEY_PATH void take_caller_abort() {
    SerialState& s = serial();
    if (!s.caller_abort) return;  // a look; it is taken with interrupts disabled
    uint16_t flags = disable_interrupts();
    bool pending = s.caller_abort;
    s.caller_abort = false;
    restore_interrupts(flags);
    if (pending) abort_door_output();
}

// Puts the caller's cursor at column, row.
void goto_xy(uint8_t column, uint8_t row) {
    ShortStr<16> sequence;
    sequence += key_esc;
    sequence += '[';
    sequence += word_text(row);
    sequence += ';';
    sequence += word_text(column);
    sequence += 'f';
    emit_raw(sequence);
}

// A screen drawn whole from here on covers what the console left to be
// read: no redraw is owed for it at the next key.
void screen_covered() { output().redraw_at_next_key = false; }

// Clears the caller's screen, and with it what the console left to be read.
void clear_screen() {
    screen_covered();
    emit_raw("\x1b[2J");
}

// Clears from the caller's cursor to the end of the line.
void clear_to_eol() { emit_raw("\x1b[K"); }

// Makes the colour sequence for the given parameters the current colour
// (none without ANSI) and returns it.
ShortStr<30> colour_sequence(std::string_view parameters) {
    OutputState& out = output();
    if (board().ansi_mode) {
        ShortStr<30> params(parameters);
        out.current_colour.clear();
        out.current_colour += key_esc;
        out.current_colour += '[';
        out.current_colour += params;
        out.current_colour += 'm';
    } else {
        out.current_colour.clear();
    }
    return out.current_colour;
}

// The colour sequence of one of the board's numbered colours.
ShortStr<20> select_colour(int number) {
    if (number < 0 || number > 8) run_time_error(rt_range_check);
    return ShortStr<20>(colour_sequence(output().colour_table[number]));
}

// Sends the board's default colour.
void default_colour() { emit_raw(select_colour(0)); }

// Decides at the start of the call whether the caller's terminal takes ANSI:
// a local call follows the board's local-graphics switch; a caller is asked
// for the cursor position and a terminal that answers is taken as ANSI.
// The caller's character set is settled with it (settle_charset_unasked).
void detect_ansi() {
    BoardData& b = board();
    bool ask_charset = settle_charset_unasked();
    if (b.ansi_mode) {
        if (ask_charset) probe_charset_alone();
        return;
    }
    if (b.local_login) {
        b.ansi_mode = b.config.local_graphics;
        if (b.ansi_mode) b.pcb.graphics = 'Y';
        return;
    }
    show_plain("\r[ANSI detect]");
    // A caller whose character set is still open is asked in the same
    // breath: the probe goes before the question, and the one answer
    // tells both.
    if (ask_charset) com_write(charset_probe);
    com_write("\x1b[6n");
    com_wait_sent();

    CursorReport report;
    read_ansi_reply(ansi_reply_ms, report);
    if (!report.complete) input_state().late_report_expected = true;

    Str255 wipe;
    wipe += key_cr;
    for (int i = 0; i < 17; ++i) wipe += ' ';
    wipe += key_cr;
    show_plain(wipe);
    com_wait_sent();
    if (ask_charset) settle_probed_charset(report);
}
