// The drop files of boards other than PCBoard (DOOR32.SYS, DOOR.SYS and
// DORINFOn.DEF): which one the board left, and the caller and call records
// filled from it.  Nothing goes back to these boards' files.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"

enum class DropFormat : uint8_t { none, pcboard_sys, door32_sys, door_sys, dorinfo_def };

// The format a drop file's own name gives (the last part of a path, in any
// letter case); none for a name that is not a drop file's.
DropFormat drop_format_of(std::string_view name);
// The drop file of another board that the second command-line word names
// or its directory holds; empty when the call takes PCBOARD.SYS.
ShortStr<64> find_other_drop_file();
// Reads that file into the board's records and names the caller's line;
// every fault in it is fatal.
void read_other_drop_file(std::string_view name);
// Fills the board's records from the bytes of the drop file of that name;
// the fatal report's message for the first fault, empty when there is
// none (the records are then untouched but for the node number the file
// names, which the fatal report's header gives).
ShortStr<100> fill_from_drop_file(std::string_view name, std::string_view bytes);
