// The game's program-wide state and the reset of every part's state.
#include "board/board_reader.h"
#include "board/records.h"
#include "board/startup.h"
#include "door/hooks.h"
#include "files/flagged.h"
#include "game/game.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/message_slots.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "sysop/nodes.h"
#include "terminal/console_state.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/status_area.h"
#include "terminal/time_limits.h"

namespace {
GameState g_game;
}

// The menu choice, the batch, the board name and the saved settings.
GameState& game_state() { return g_game; }
void reset_game_state() { g_game = GameState{}; }

// Every part's state as at program start (a test starts from here).
void reset_program_state() {
    install_door_hooks();
    reset_util_state();
    reset_file_layer();
    reset_local_screen();
    reset_error_state();
    reset_start_state();
    reset_board();
    reset_reader();
    reset_shutdown_state();
    reset_time_state();
    reset_serial();
    reset_carrier_state();
    reset_output();
    reset_macro_slots();
    reset_input_state();
    reset_prompt_state();
    reset_status_state();
    reset_chat_state();
    reset_node_state();
    reset_flag_state();
    reset_game_state();
}
