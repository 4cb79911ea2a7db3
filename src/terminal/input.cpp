// The key reader: the caller's keys from the line and the sysop's from the
// local keyboard merged into one stream, with the time limit, the
// inactivity limit, the carrier, the status line and chat requests looked
// after while the door waits; and the line editor on top of it.
#include "terminal/input.h"

#include <algorithm>
#include <utility>

#include "board/board_files.h"
#include "board/records.h"
#include "platform/key_path.h"
#include "platform/platform.h"
#include "runtime/hooks.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "terminal/caller_log.h"
#include "terminal/console_state.h"
#include "terminal/guards.h"
#include "terminal/output.h"
#include "terminal/status_area.h"
#include "terminal/time_limits.h"

namespace {

// Longest wait without a key (in elapsed seconds) before the wait clock
// starts again from zero.
constexpr int32_t longest_elapsed = 9999;
// The inactivity warning bells ring once fewer seconds than this are left.
constexpr int32_t warning_seconds = 90;

// The echo texts of the line editor.
constexpr std::string_view rub_out = "\b \b";
constexpr std::string_view full_buffer_bell = "\a\x18\b \b";
constexpr std::string_view refused_control = "\x18\x18\x18\b\b\b   \b\b\b";

// Work of a timed wait that falls due this close before its end (the
// wait's seconds are the clock's whole seconds, its end is to the
// hundredth) is done at the end, in the same waking.
constexpr int32_t work_joins_end_ms = 1000;

// How long the rest of a late cursor-position report may take to follow
// its ESC.
constexpr int32_t report_rest_ms = 300;

// The next byte from the caller within the time, or no_key.
uint8_t caller_byte_within(int32_t ms) {
    int32_t start = ms_since_midnight();
    for (;;) {
        if (com_available()) return com_read();
        int32_t waited = ms_since_midnight() - start;
        if (waited < 0 || waited > ms || !carrier_present()) return no_key;
        platform::clock().wake_after(uint32_t(ms - waited + 10));
        give_up_time_slice();
    }
}

// The caller sent ESC while a late answer to the cursor-position request
// may still come: the bytes after it are read while they are such an
// answer (ESC "[" digits ";" digits "R").  A whole answer is dropped (true);
// anything else was the caller's typing, and the bytes after the ESC wait
// in type_ahead, in the order typed, behind it.
bool drop_late_report() {
    ShortStr<16> rest;
    bool in_column = false;
    for (;;) {
        uint8_t b = caller_byte_within(report_rest_ms);
        if (b == no_key || b == carrier_lost_key) break;
        rest += char(b);
        bool digit = b >= '0' && b <= '9';
        bool fits = rest.size() == 1 ? b == '['
                                     : digit || (b == ';' && !in_column && rest.size() > 2) || (b == 'R' && in_column);
        if (!fits || rest.size() >= rest.capacity) break;
        if (b == ';') in_column = true;
        if (b == 'R') {
            input_state().late_report_expected = false;
            return true;
        }
    }
    OutputState& out = output();
    Str255 keys(rest.view());
    keys += out.type_ahead;
    out.type_ahead = keys;
    return false;
}

// The seconds of a wait's clock at which the status area goes back to its
// normal view and other nodes' chat requests are looked for.
bool is_chat_second(int32_t elapsed) {
    int32_t second = elapsed % 60;
    return second == 10 || second == 20 || second == 40;
}

// The first second after `elapsed` at which a wait has work to do: the
// status area's fixed seconds (the warning bells ring at them too), the
// chat-request seconds on a multi-node board, the inactivity limit.
int32_t next_work_second(int32_t elapsed, int16_t limit) {
    int32_t due = next_status_second(elapsed);
    if (board().config.multi_node) {
        int32_t minute = elapsed - elapsed % 60;
        for (int32_t s : {10, 20, 40, 70})
            if (minute + s > elapsed) {
                due = std::min(due, minute + s);
                break;
            }
    }
    if (limit > 0 && limit > elapsed) due = std::min(due, int32_t(limit));
    return due;
}

// Whether one of the seconds in (from, to] is one the test picks.
template <typename Test>
bool crossed(int32_t from, int32_t to, Test test) {
    for (int32_t s = from + 1; s <= to; ++s)
        if (test(s)) return true;
    return false;
}

// Shows the prompt line again from its start (after a Ctrl-K, first the
// "^K" line), and counts lines afresh.
void redraw(const Str255& saved) {
    output().type_ahead.clear();
    emit_char('\r');
    emit_raw(saved);
    output().line_count = 1;
}

// One typed character into the line: filtered, refused with the bell when
// the line is full, otherwise stored and echoed (as "." when echo is off).
// True when the character was stored.
bool add_char(Str255& buffer, std::size_t maximum, bool echo, char c) {
    filter_input_char(c);
    if (c == 0) return false;
    if (buffer.size() >= maximum) {
        show_plain(full_buffer_bell);
        return false;
    }
    if (console_x() > 79) emit_newline();
    buffer.append(c);
    emit_char(echo ? c : '.');
    return true;
}

// The buffer as the screens show it: with echo off, one dot for each
// character, so that a redraw never shows what was typed.
Str255 as_echoed(const Str255& buffer, bool echo) {
    if (echo) return buffer;
    Str255 dots;
    for (std::size_t i = 0; i < buffer.size(); ++i) dots += '.';
    return dots;
}

}  // namespace

// The one wait for a key: the key, or what ends the wait as its arguments
// say.  Its services, in this order on every round: the caller's time
// limit and the end of the call, the sysop's key held while a screen came
// back, the keys typed ahead, the sysop's input file, the redraw after
// what the console showed to be read, the local keyboard (the sysop's keys
// go to the console), the caller's abort, the carrier and the caller's
// bytes; and, on the seconds of the wait's clock that have work, the
// inactivity limit, at a game's screen the warning of the automatic
// disconnect, other nodes' chat requests at seconds 10, 20 and 40 and the
// status area at its fixed seconds.  In between it sleeps until one of
// these is due, a key comes, or the line or the console wakes it.
KEY_PATH uint8_t wait_for_key(const KeyWait& w) {
    InputState& in = input_state();
    OutputState& out = output();
    ChatState& chat = chat_state();
    BoardData& b = board();

    // The caller has all the output before a key is taken; the prompts'
    // untimed wait waits for it at once, a timed one when a key comes (a
    // caller who holds the output must not hold the wait's time).
    bool drained = false;
    auto drain = [&] {
        if (drained) return;
        com_wait_sent();
        set_output_flow(false);
        drained = true;
    };
    if (w.limit_ms < 0) drain();
    // A sysop's key goes to the console; true when that ends the wait.
    auto sysop_key_ends = [&](uint8_t scan_code) {
        in.waiting_for_caller = false;
        door_hooks().sysop_key(scan_code);
        return w.sysop_key_ends;
    };

    int32_t start_ms = ms_since_midnight();
    int32_t deadline = start_ms + w.limit_ms;
    // The DOS clock moves in hundredths: the first reading past the deadline.
    int32_t first_past = (deadline / 10 + 1) * 10;
    int32_t start = seconds_since_midnight();
    int32_t last = 0;
    int16_t limit = w.inactivity_limit ? int16_t(60 * b.config.idle_limit_minutes) : int16_t(0);

    for (;;) {
        check_time_limit();
        if (drop_caller()) return carrier_lost_key;

        // The sysop's key that brought the screen back.
        if (out.held_sysop_key != 0) {
            if (sysop_key_ends(std::exchange(out.held_sysop_key, uint8_t(0)))) return no_key;
            continue;
        }

        if (!out.type_ahead.empty()) {
            uint8_t key = out.type_ahead.byte(0);
            out.type_ahead.erase(0, 1);
            return key;
        }
        if (chat.input_file_active) {
            uint8_t ch = 0;
            if (take_input_file_char(ch)) {
                in.waiting_for_caller = false;
                return ch;
            }
            chat.input_file_active = false;
        }

        // What the console showed to be read: a prompt's line comes back
        // below it at once; a screen that would cover it waits for a key,
        // comes back first, and the key is read after it.  A sysop's key
        // is taken before the screen's drawing looks at the keyboard and
        // acts once the screen is back (held_sysop_key, above): what it
        // shows (the node list, the memory line) would otherwise be drawn
        // over as soon as it stood there.
        if (out.redraw_at_next_key &&
            (!w.redraw_covers || console_key_waiting() || (!b.local_login && com_available()))) {
            bool sysop_typed = w.redraw_covers && console_key_waiting();
            request_redraw();
            if (sysop_typed) take_local_key(true);
            drain();
            return key_ctrl_k;
        }

        if (console_key_waiting()) {
            drain();
            in.waiting_for_caller = false;
            uint8_t key = console_read_key();
            if (key == key_extended) {
                if (sysop_key_ends(console_read_key())) return no_key;
                continue;  // what the key did (the call's end included) is looked at at once
            }
            if (key == carrier_lost_key) {
                if (w.sysop_key_ends) return no_key;
                continue;
            }
            return key;
        }

        take_caller_abort();
        if (out.line_count >= 2000) {
            drain();
            return key_ctrl_k;
        }

        // A carrier-lost code from the caller is dropped; what came right
        // behind it is looked at before the time slice is given up.
        bool byte_dropped = false;
        if (!b.local_login) {
            in.waiting_for_caller = true;
            if (!carrier_present()) {
                check_carrier();
                if (!carrier_present()) return carrier_lost_key;
            }
            if (com_available()) {
                drain();
                uint8_t key = com_read();
                if (key == key_esc && in.late_report_expected && drop_late_report()) continue;
                if (key != carrier_lost_key) return key;
                byte_dropped = true;
            }
        } else {
            check_carrier();
            if (drop_caller()) return carrier_lost_key;
        }

        int32_t now_ms = ms_since_midnight();
        bool over = w.limit_ms >= 0 && (now_ms > deadline || now_ms < start_ms);
        int32_t now = seconds_since_midnight();
        int32_t elapsed = now - start;
        if (elapsed < 0 || elapsed > longest_elapsed) {
            elapsed = 0;
            last = 0;
            start = now;
        }

        if (elapsed != last) {
            if (limit > 0 && elapsed >= limit) {
                inactivity_timeout();
                return carrier_lost_key;
            }
            // The prompts warn before each key they wait for; a game's
            // screen waits long for one, and is warned as the minutes turn
            // (the wait wakes at those turns).
            if (w.redraw_covers) check_disconnect_warning(true);
            if (crossed(last, elapsed, is_chat_second)) door_hooks().check_chat_request();
            if (crossed(last, elapsed, is_status_second)) {
                draw_status(StatusView::normal);
                // A chat never runs into the inactivity limit.
                if (elapsed >= 55 && chat.chat_active) start = seconds_since_midnight();
                if (limit > 0 && limit - elapsed < warning_seconds) beep();
            }
            last = elapsed;
            // What the work did (a chat request shown, the call's end) is
            // looked at before the door sleeps or the wait ends.
            continue;
        }
        if (over) return no_key;
        if (byte_dropped) continue;

        // Asleep until the next second with work, the minute's turn at which
        // the caller's time runs out, or the end of the wait; work that falls
        // due just before the end is done at the end, in the same waking.
        int32_t to_work = (start + next_work_second(elapsed, limit)) * 1000 - now_ms;
        int32_t sleep = to_work;
        int32_t to_time_up = ms_until_time_up(now_ms);
        if (to_time_up >= 0) sleep = std::min(sleep, to_time_up);
        int32_t to_warning = w.redraw_covers ? ms_until_disconnect_warning(to_time_up) : -1;
        if (to_warning >= 0) sleep = std::min(sleep, to_warning);
        if (w.limit_ms >= 0) {
            int32_t to_end = first_past - now_ms;
            sleep = to_end - sleep <= work_joins_end_ms ? to_end : std::min(sleep, to_end);
        }
        platform::clock().wake_after(uint32_t(sleep < 1 ? 1 : sleep));
        give_up_time_slice();
    }
}

// True when a key can be read at once: type-ahead, a local key, (with a
// caller on the line) a byte from the caller or a lost carrier, or (on a
// local call) a hang-up signal.
bool key_waiting() {
    if (!output().type_ahead.empty() || console_key_waiting()) return true;
    if (!board().local_login) return com_available() || !carrier_present();
    return platform::process().hang_up_signalled();
}

// Waits for one key: type-ahead first, then the sysop's input file, then
// the local keyboard and the caller; a key the sysop console took ends the
// wait with no key, so that a line editor can show its line again.
KEY_PATH uint8_t read_key() {
    InputState& in = input_state();
    char noted_class = in.accounting_class;
    uint8_t result = wait_for_key(KeyWait{});
    select_accounting_class(noted_class);
    return result;
}

// A key within ms milliseconds, or 255 when none comes in time.  The same
// wait as read_key's with every service, but only time ends it: a local key
// the sysop console took is no key, and the wait goes on; the board's
// inactivity limit is left to the screens' own time-outs, and a redraw
// draws the whole screen again (it covers what the console showed).
uint8_t read_key_within(int16_t ms) {
    InputState& in = input_state();
    char noted_class = in.accounting_class;
    KeyWait w;
    w.limit_ms = ms < 0 ? 0 : ms;
    w.sysop_key_ends = false;
    w.inactivity_limit = false;
    w.redraw_covers = true;
    uint8_t result = wait_for_key(w);
    select_accounting_class(noted_class);
    return result;
}

// Nobody typed for the inactivity limit: the call ends.
void inactivity_timeout() {
    constexpr std::string_view text = "Keyboard Time Expired!";
    emit_newline();
    log_message(text, true);
    end_call_for(text);
}

// Edits buffer in place until Enter: its text is shown and can be changed;
// the line it stands on is redrawn after an abort or a sysop action.
void edit_line(Str255& buffer, int16_t maximum, bool echo) {
    OutputState& out = output();
    std::size_t room = maximum < 0 ? 0 : std::size_t(maximum);
    if (room > Str255::capacity) room = Str255::capacity;

    Str255 saved = out.last_line;
    local_screen().cursor_moved = false;
    if (out.line_count > 3000) redraw(saved);
    out.line_count = 1;
    default_colour();
    emit_raw(as_echoed(buffer, echo));
    door_hooks().check_chat_request();

    uint8_t key = 0;
    do {
        check_disconnect_warning();
        if (out.line_count >= 2000) {
            redraw(saved);
            default_colour();
            emit_raw(as_echoed(buffer, echo));
        }
        key = read_key();
        default_colour();

        if (key == key_enter || key == key_lf || key == no_key) {
            // Enter ends the line; the others change nothing
        } else if (key == key_esc) {
            while (!buffer.empty()) {
                buffer.cut(buffer.size() - 1);
                show_plain(rub_out);
            }
        } else if (key == key_tab) {
            do {
                if (!add_char(buffer, room, echo, ' ')) break;
            } while (buffer.size() % 4 != 0 && buffer.size() < room);
        } else if (key == key_bs || key == key_del) {
            if (!buffer.empty()) {
                buffer.cut(buffer.size() - 1);
                show_plain(rub_out);
            }
        } else if (key == key_ctrl_k) {
            // At 2000 and above the output is aborted already, or the sysop
            // console asked for the prompt to be drawn again after it wrote
            // to the caller: what it wrote must not be thrown away unsent.
            // Held off from the serial interrupt handler, which resets the
            // same buffers when the caller sends Ctrl-K.
            if (out.line_count < 2000) {
                uint16_t flags = disable_interrupts();
                abort_output();
                restore_interrupts(flags);
            }
        } else if (key == key_ctrl_e || key == key_ctrl_x) {
            // ignored
        } else if (key == carrier_lost_key) {
            check_carrier();
            buffer = std::string_view("\xE3", 1);
            return;
        } else if (key >= 32) {
            add_char(buffer, room, echo, char(key));
        } else {
            show_plain(refused_control);
        }
    } while (key != key_enter && !drop_caller());

    out.last_line = concat(saved, as_echoed(buffer, echo));
    local_screen().cursor_moved = false;
}

// Reads a fresh line with echo.
void input_line(Str255& buffer, int16_t maximum) {
    buffer.clear();
    edit_line(buffer, maximum, true);
}

// Changes the time-accounting class: the old class's time slice ends now and
// the status line shows the new class.
void select_accounting_class(char new_class) {
    InputState& in = input_state();
    if (new_class == in.accounting_class) return;
    in.class_start = seconds_since_midnight();
    in.accounting_class = new_class;
    draw_status(StatusView::normal);
}

// After the sysop console wrote on the caller's screen: the line editor
// redraws its prompt line and a waiting key reader returns Ctrl-K.
void request_redraw() {
    output().type_ahead.clear();
    output().line_count = 2000;
    output().redraw_at_next_key = false;
}

// After the console showed something to be read (the sysop's memory line,
// the node list, another node's chat request): a prompt's line comes back
// below it at once, but a whole screen the caller is on only when the next
// key comes, from either side, since drawing it at once would wipe what
// was shown unread.
void request_redraw_at_next_key() { output().redraw_at_next_key = true; }

// The next character of the sysop's input file; at its end the file is
// closed and there is none.
bool take_input_file_char(uint8_t& ch) {
    ChatState& c = chat_state();
    ch = 0;
    if (!c.input_file_active) return false;
    if (text_eof(c.input_file)) {
        text_close(c.input_file);
        c.input_file_active = false;
        return false;
    }
    ch = text_read_char(c.input_file);
    return true;
}
