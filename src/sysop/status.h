// The sysop's status area below the caller's window, and the sysop keys.
#pragma once

#include <cstdint>

enum class StatusView : uint8_t { normal = 0, legend = 1, conference_map = 2, caller_details = 3 };

struct StatusState {
    StatusView last_status_view = StatusView::normal;
    int16_t map_first_conference = 0;
    // One flag byte per conference for the caller: bit 7 member, bit 0 blink.
    uint8_t conference_flags[256] = {};
};
StatusState& status_state();
void reset_status_state();

void draw_status(StatusView view);
void open_status_area();
void close_status_area();
void sysop_key(uint8_t scan_code);
void pad_to_column(uint8_t column);
