// The caller's time: minutes left, the board's scheduled event, the time
// limit, and the sysop's time adjustments.
#pragma once

#include <cstdint>

struct TimeState {
    bool reduction_announced = false;
    bool time_check_running = false;
    bool credit_running = false;
};
TimeState& time_state();
void reset_time_state();

int16_t minutes_since_logon();
int16_t minutes_left();
int16_t minutes_until_event();
bool check_event_limit(int mode);
void check_time_limit();
void add_credit_seconds(int32_t seconds);
void show_time_left();
// At logoff: the event due now runs (EVENT.SYS becomes EVENT.BAT).
void event_at_logoff();
