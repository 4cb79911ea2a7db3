// The caller's list of flagged files, for a later download.
#pragma once

#include "runtime/short_str.h"

struct FlagState {
    Str255 flag_list;  // the flagged names, separated by single blanks
};
FlagState& flag_state();
void reset_flag_state();

void flag_files();
void unflag_files();
void show_flags();
