// The caller's time while the call runs: the scheduled event, the time
// limit, the sysop's adjustments.
#pragma once

#include <cstdint>

struct TimeState {
    bool reduction_announced = false;
    bool time_check_running = false;
    bool credit_running = false;
};
TimeState& time_state();
void reset_time_state();

bool check_event_limit(int mode);
void check_time_limit();
int32_t ms_until_time_up(int32_t now_ms);
void add_credit_seconds(int32_t seconds);
void show_time_left();
