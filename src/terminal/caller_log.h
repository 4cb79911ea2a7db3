// The caller log, with its printer copy: log_message, the one way in which
// the door records events for the sysop.
#pragma once

#include <string_view>

// The caller-log line that closes a logoff or an event entry.
inline constexpr std::string_view caller_log_divider = "**************************************************************";
static_assert(caller_log_divider.size() == 62);
// Every caller-log line is exactly this long.
inline constexpr int caller_log_width = 62;

void log_message(std::string_view text, bool shown);
void caller_log_line(std::string_view text);
// The same for a text that must stand as it is (one already expanded, or
// one from outside: a file name, a command line, what a caller typed).
void log_plain_message(std::string_view text, bool shown);
void caller_log_plain_line(std::string_view text);
void report_lost_log_line(std::string_view log_name, std::string_view line);
void printer_write(std::string_view text);
