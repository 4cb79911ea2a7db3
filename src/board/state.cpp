// The board subsystem's program-wide state and its resets.
#include <cstring>

#include "board/records.h"
#include "board/startup.h"
#include "platform/key_path.h"

namespace {
StartState g_start;
BoardData g_board;
ShutdownState g_shutdown;
}  // namespace

// The command line, the mode and the derived names.
KEY_PATH StartState& start_state() { return g_start; }
void reset_start_state() { g_start = StartState{}; }

// The board's records for the call.
KEY_PATH BoardData& board() { return g_board; }

// The records' initial contents, so that a local call and a failed read
// start from known values.
void reset_board() {
    // The heap strings of an earlier load are forgotten, not freed: the heap
    // they lived in may have been replaced (tests start a new machine).
    g_board = BoardData{};
    std::memset(&g_board.pcb, ' ', sizeof g_board.pcb);
    std::memcpy(g_board.pcb.display, "-1", 2);
    std::memcpy(g_board.pcb.connect_speed, "Local", 5);
    std::memcpy(g_board.pcb.port_speed, "19200", 5);
    std::memset(&g_board.user, 0, sizeof g_board.user);
}

// The logoff marker and the event flag.
ShutdownState& shutdown_state() { return g_shutdown; }
void reset_shutdown_state() { g_shutdown = ShutdownState{}; }

