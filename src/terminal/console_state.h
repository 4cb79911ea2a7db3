// What the sysop console has switched on that the key reader and the time
// limit look at: a chat running, and the sysop's input file, whose
// characters the key reader takes as typed.
#pragma once

#include <cstdint>

#include "runtime/text_files.h"

struct ChatState {
    bool chat_active = false;
    bool input_file_active = false;
    TextFile input_file;
};
ChatState& chat_state();
void reset_chat_state();

// The key reader's source while input_file_active: the next character, or
// false at the file's end (the file is then closed).
bool take_input_file_char(uint8_t& ch);
