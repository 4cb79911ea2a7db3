// The two keyboards merged into one stream of keys, with the time limit,
// the inactivity limit and the carrier watched while the door waits, and
// the line editor.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/keys.h"
#include "runtime/short_str.h"

struct InputState {
    bool waiting_for_caller = false;
    char accounting_class = '0';
    int32_t class_start = 0;  // seconds since midnight when the class began
    // The caller's terminal was asked for its cursor position and did not
    // answer in time: an answer that comes later is no key of the caller's.
    bool late_report_expected = false;
};
InputState& input_state();
void reset_input_state();

// What ends a wait for a key besides a key and the end of the call.
struct KeyWait {
    int32_t limit_ms = -1;         // no key within this long: no key (255); -1 no such end
    bool sysop_key_ends = true;    // a key the sysop console took: no key (255)
    bool inactivity_limit = true;  // the board's keyboard inactivity limit runs
    // The waiter's redraw draws over what the console showed to be read (a
    // whole screen, not a prompt's line below it): it waits for a key.
    bool redraw_covers = false;
};

bool key_waiting();
uint8_t wait_for_key(const KeyWait& w);
uint8_t read_key();
uint8_t read_key_within(int16_t ms);
void inactivity_timeout();
void edit_line(Str255& buffer, int16_t maximum, bool echo);
void input_line(Str255& buffer, int16_t maximum);
void select_accounting_class(char new_class);
void request_redraw();
void request_redraw_at_next_key();
