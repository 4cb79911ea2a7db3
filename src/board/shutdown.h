// Handing the call back to the board (end_door's three roads), the caller
// log, the printer copy, and the exchange files $DOOR.CMD and $DOOR.RES.
#pragma once

#include <cstdint>
#include <string_view>

struct ShutdownState {
    int16_t orderly_logoff = -99;  // -85 once the door logged a dropped caller off
    bool event_ran = false;
};
ShutdownState& shutdown_state();
void reset_shutdown_state();

// The caller-log line that closes a logoff or an event entry.
inline constexpr std::string_view caller_log_divider = "**************************************************************";
static_assert(caller_log_divider.size() == 62);
// Every caller-log line is exactly this long.
inline constexpr int caller_log_width = 62;

[[noreturn]] void end_door();
void log_message(std::string_view text, bool shown);
void caller_log_line(std::string_view text);
void report_lost_log_line(std::string_view log_name, std::string_view line);
// The same for a text that must stand as it is (one already expanded, or
// one from outside: a file name, a command line, what a caller typed).
void log_plain_message(std::string_view text, bool shown);
void caller_log_plain_line(std::string_view text);
void printer_write(std::string_view text);
void logoff_lines(int16_t minutes);
void log_call_off();
void log_call_end(int16_t minutes);
void door_logoff();
void take_door_cmd();
