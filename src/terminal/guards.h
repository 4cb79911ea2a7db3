// The small guards of a call: the input-error counter, the command-line
// length check and the automatic disconnect warning.
#pragma once

#include <cstdint>

#include "runtime/short_str.h"

void count_input_error(int16_t limit);
void check_command_length(Str255& command);
void show_disconnect_warning(int16_t minutes);
// Over a game's screen the warning stands until the next key; at a
// prompt the prompt's line comes back below it at once.
void check_disconnect_warning(bool over_a_screen = false);
int32_t ms_until_disconnect_warning(int32_t to_time_up);
