// Sysop chat, the DOS shell, keystrokes from a file, lock-out and disconnect.
#pragma once

#include <cstdint>

#include "terminal/console_state.h"

void sysop_chat();
void dos_shell();
bool toggle_input_file();
void lock_out();
void disconnect_caller();
