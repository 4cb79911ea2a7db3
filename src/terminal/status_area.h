// The sysop's status area below the caller's window, on the local console
// only: its four views and the fixed seconds at which a wait brings the
// normal view back.
#pragma once

#include <cstdint>

#include "runtime/short_str.h"

enum class StatusView : uint8_t { normal = 0, legend = 1, conference_map = 2, caller_details = 3 };

struct StatusState {
    StatusView last_status_view = StatusView::normal;
    int16_t map_first_conference = 0;
    // The conference map's ruler: six blanks, then one character per column.
    ShortStr<76> ruler = "      m.........1.........2.........3.........4.........5.........6.........";
    // One flag byte per conference for the caller: bit 7 member, bit 0 blink.
    uint8_t conference_flags[256] = {};
};
StatusState& status_state();
void reset_status_state();

void draw_status(StatusView view);
void open_status_area();
void close_status_area();
void pad_to_column(uint8_t column);
// A key wait's periodic redraw: the normal view at elapsed seconds 2, 30,
// 55 and 58 of each minute of the wait.
void status_at_second(int32_t elapsed);
// Whether elapsed seconds of a wait stand at one of those fixed seconds.
bool is_status_second(int32_t elapsed);
// The first second after elapsed at which status_at_second draws.
int32_t next_status_second(int32_t elapsed);
