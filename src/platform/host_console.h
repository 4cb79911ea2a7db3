// The host's console on a terminal (ncursesw), or headless when standard
// output is not a terminal or is the caller's line.
#pragma once

#include "platform/platform.h"

namespace platform::host {

// The console for this process: drawn on the terminal when standard output
// is one (and not a caller's stdio line), headless otherwise.  Registers its own cleanup and wake source.
Console* make_host_console();
// Gives the terminal back while another program runs (the command
// processor), and takes it again afterwards.
void console_suspend();
void console_resume();
// Standard input and output are both a terminal.
bool terminal_present();

}  // namespace platform::host
