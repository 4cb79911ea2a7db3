// Sysop chat, the DOS shell, keystrokes from a file, lock-out and disconnect.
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

void sysop_chat();
void dos_shell();
void toggle_input_file();
void lock_out();
void disconnect_caller();

// The key reader's source while input_file_active: the next character, or
// false at the file's end (the file is then closed).
bool take_input_file_char(uint8_t& ch);
