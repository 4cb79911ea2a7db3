// The door's main program: start checks, the menu loop and the return
// message.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/picks.h"
#include "runtime/short_str.h"

enum GameFileStatus : uint8_t { game_files_ready = 0, game_config_unreadable = 1, game_screen_missing = 2 };

struct GameState {
    char menu_choice = 0;
    PlayBatch game_batch;
    ShortStr<80> board_name;
    GameFileStatus game_file_status = game_files_ready;
    int16_t saved_idle_limit = 0;
    char saved_page_bell[2] = {0, 0};
    char saved_caller_alarm[2] = {0, 0};
};
GameState& game_state();
void reset_game_state();

// The program entry after the platform is installed; never returns.
[[noreturn]] void drawpick_main();
char run_menu();
void play_game(GameKind kind, PlayBatch& batch, std::string_view colour);
void show_return_message(int row);
void leave_game();
// A key within ms milliseconds for the game's screens (255 when none); a
// wait that finds the caller's output aborted (Ctrl-K) acknowledges it, so
// that the keys after it are read again; only a Ctrl-K just pressed counts
// as a key.
uint8_t read_game_key(int16_t ms);

// Every part's state back to its values at program start (tests).
void reset_program_state();
// The one-time initialisation of the subsystems, in order.
void init_subsystems();
