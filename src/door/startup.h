// From a bare process to a running call: the command line, the door
// configuration file, the local call set-up and start_door.
#pragma once

// The one-time initialisation: the shared records cleared, the command-line
// words taken, the file names derived, COMSPEC read.
void init_startup();
void start_door();
// Reads the door configuration file's first line (not in local mode).
void read_door_config();
void setup_local_call();
