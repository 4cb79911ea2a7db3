// The door's main program: start checks, the menu loop and the return
// message.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/game_list.h"
#include "game/picks.h"
#include "runtime/short_str.h"

enum GameFileStatus : uint8_t {
    game_files_ready = 0,
    game_config_unreadable = 1,
    game_screen_missing = 2,
    game_list_bad = 3
};

struct GameState {
    char menu_choice = 0;
    PlayBatch game_batch;
    ShortStr<80> board_name;
    GameFileStatus game_file_status = game_files_ready;
    int16_t saved_idle_limit = 0;
    char saved_page_bell[2] = {0, 0};
    char saved_caller_alarm[2] = {0, 0};
    // The games of DRAWPICK.GAM (none: the classic four), the plays of a
    // pick of one of them, and what was wrong with the file.
    GameList games;
    ListedBatch listed_batch;
    GameListError list_error;
};
GameState& game_state();
void reset_game_state();

// The program entry after the platform is installed; never returns.
[[noreturn]] void drawpick_main();
char run_menu();
void play_game(GameKind kind, PlayBatch& batch, std::string_view colour);
// The menu of the games of DRAWPICK.GAM; the key of the chosen item.
char run_listed_menu(const GameList& list);
void play_listed_game(const ListedGame& game, ListedBatch& batch, std::string_view colour);
// The key of item i (from 0) of the listed games' menu: "1" to "9", then
// "A", "B".
char menu_item_key(int item);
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
