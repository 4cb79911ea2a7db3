// Display files: the caller's variant (graphics, language, security level)
// found, read in blocks with colour codes converted as read, macros filled
// in, directives obeyed, sent with the more prompt between pages.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/memory.h"
#include "runtime/short_str.h"

enum class DisplayMode : uint8_t { standard = 1, plain_lines = 2, help = 4, result_list = 5 };

struct DisplayState {
    ShortStr<50> base_name;
    ShortStr<4> security_digits;
    ShortStr<50> found_name;
    int16_t handle = -1;
    DosBlock buffer;
    uint16_t buffer_size = 0;
    int32_t bytes_in_buffer = 0;
    int32_t next_index = 1;
    Str255 line;
    bool macros_on = true;
    bool showing = true;
    ShortStr<40> topic;
    DisplayMode mode = DisplayMode::standard;
};

void display_file(std::string_view base_name, DisplayMode mode);
void show_file(std::string_view base_name);
// Starts the file again from its beginning (help topics).
void rewind_display(DisplayState& d);
// The variant of base_name for this caller; empty when none exists.
ShortStr<50> find_display_variant(std::string_view base_name, std::string_view security_digits);
