// Handing the call back to the board: end_door's three roads and the
// logoff entries.
#pragma once

#include <cstdint>

[[noreturn]] void end_door();
void logoff_lines(int16_t minutes);
void log_call_off();
void log_call_end(int16_t minutes);
void door_logoff();
