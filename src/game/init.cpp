// The one-time initialisation of the door's parts, before the main program.
#include "door/hooks.h"
#include "door/startup.h"
#include "game/game.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"

// Brings every part to its starting state, in the order the parts build on
// one another: the door's hooks for its lower layers first, the local screen, the debug switch, the file layer's retry
// count, the utilities (their defaults stand), the command-line words and
// file names with the board records cleared, and the core state (its
// defaults stand).
void init_subsystems() {
    install_door_hooks();
    init_local_screen();
    init_debug_switch();
    init_file_layer();
    init_startup();
}
