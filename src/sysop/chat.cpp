// Sysop chat, the DOS shell, keystrokes from a file, lock-out and
// disconnect.  None of these is started in this build (the sysop keys do
// not act yet), so the input file is never attached.
#include "sysop/chat.h"

// The next character of the sysop's input file; there is none to give.
bool take_input_file_char(uint8_t& ch) {
    ch = 0;
    chat_state().input_file_active = false;
    return false;
}
