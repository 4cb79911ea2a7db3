// KEY_PATH marks the code between a caller's key and its echo: the host's
// wait and its line service, the emulated UART and 8259, the door's UART
// driver, the key reader's loop and the output funnel.  The compiler keeps
// what it marks together in the program, so that a key after a pause finds
// that code in a few pages rather than spread over the whole program; on a
// virtual machine the first touch of each code page after a sleep is much
// of what a key's round trip costs.
#pragma once

#if defined(__GNUC__)
#define KEY_PATH [[gnu::hot]]
#else
#define KEY_PATH
#endif
