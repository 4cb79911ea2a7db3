// The caller's time in minutes: since logon and left, and until the
// board's scheduled event.
#pragma once

#include <cstdint>

int16_t minutes_since_logon();
int16_t minutes_left();
int16_t minutes_until_event();
