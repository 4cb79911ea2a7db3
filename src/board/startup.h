// What the command line by which the board (or the sysop) started the door
// says, and the names derived from it, for the whole run.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"

struct StartState {
    ShortStr<50> config_file_name;
    ShortStr<50> system_dir;
    char run_mode = '-';
    bool more_prompts_off = false;
    bool local_mode = false;
    ShortStr<20> program_name = "Transom";
    ShortStr<50> home_dir;
    bool use_fossil = true;
    ShortStr<37> version_text;
    ShortStr<50> door_bat_name;     // system_dir + $DOOR.BAT
    ShortStr<50> pcboard_sys_name;  // system_dir + PCBOARD.SYS
    ShortStr<50> comspec;
    ShortStr<50> door_res_name;     // \$DOOR.RES
    ShortStr<50> scratch_name;      // archive names of $SCRATCH$ and $MAIL$
    ShortStr<50> mail_name;
    int word_count = 0;             // command-line words
};
StartState& start_state();
void reset_start_state();
