// What the door's lower layers ask of the layers above them while the door
// runs, as one small table of routines, in the manner of the platform's
// service table: a file error deep in the run time takes the fatal road, the
// serial line tells of a lost carrier, the key reader hands a sysop's key to
// the console, the more prompt calls up help.  The door installs the answers
// at start-up (install_door_hooks); until then each entry does the least it
// can (the fatal road writes its message and ends the process with 99).
#pragma once

#include <cstdint>
#include <string_view>

struct DoorHooks {
    // The fatal road: the report, the caller log, the line released, the
    // pause, exit code 99; it does not return.
    void (*fatal_error)(std::string_view message);
    // The serial driver's hold on the machine given back, for an end of the
    // process that does not pass through the line's close.
    void (*release_line)();
    // The carrier is gone: the caller (when still there) and the caller log
    // are told.
    void (*carrier_lost)();
    // An event for the sysop in the caller log, as it stands (nothing in it
    // read as a colour code or a macro), shown to the caller when asked.
    void (*log_plain_message)(std::string_view text, bool shown);
    // A local extended key, by its scan code, for the sysop console.
    void (*sysop_key)(uint8_t scan_code);
    // Another node's chat request, looked for while the door waits.
    void (*check_chat_request)();
    // The more prompt's answers: help on a topic, the caller's list of
    // files; and the translation of a prompt's answer by a translation file.
    void (*show_help)(std::string_view topic);
    void (*flag_files)();
    void (*translate_input)(std::string_view file_name);
    // What this node's caller is doing, for the other nodes.
    void (*set_node_activity)(std::string_view activity);
};

// The table the lower layers call through.
DoorHooks& door_hooks();
// Every entry back to the least it can do.
void reset_door_hooks();
