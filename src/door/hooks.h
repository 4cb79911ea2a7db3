// The door's answers to the hooks table of its lower layers.
#pragma once

// Puts the door's own routines in the hooks table (the start of the run,
// and of every test's program state).
void install_door_hooks();
