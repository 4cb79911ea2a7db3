// Colour codes (@X and two hexadecimal digits), named colours, screen
// controls, fields of the caller's record and the numbered message slots,
// all replaced in one text by expand_macros.  Only the text's own
// characters are read as placeholders: what a placeholder puts in (the
// caller's name, a file name) comes out as it stands.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "runtime/message_slots.h"
#include "runtime/short_str.h"

inline constexpr int macro_count = 71;
extern const std::string_view macro_table[macro_count];

// Replaces the colour codes and macros of one text, in place.
void expand_macros(Str255& text);

// A command line for the command processor: its text as the sysop and the
// caller see it, and the stretches of it that are not the sysop's own
// command text (the values its macros bring in, the words a caller typed),
// each of which reaches the command only as one literal argument.
struct CommandLine {
    static constexpr int literal_limit = 160;
    Str255 text;
    platform::LiteralSpan literals[literal_limit];
    int literal_count = 0;
};
void command_append(CommandLine& line, std::string_view text, bool literal);
void expand_command_macros(std::string_view command, CommandLine& line);
ShortStr<30> colour_code_sequence(std::string_view code);
