// Help topics: display files read in the help mode.
#pragma once

#include <string_view>

#include "display/display_file.h"
#include "runtime/short_str.h"

void show_help(std::string_view name);
// The treatment of one help-file line (or piece of a long line).
void help_line(DisplayState& d, const Str255& line);
