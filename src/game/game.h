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
    // The sysop console wrote over the caller's screen (a chat, the shell,
    // the node list ...): the screen the caller is on is to be drawn again.
    bool redraw_asked = false;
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
// as a key.  When the sysop console asks for the screen to be drawn again,
// the wait ends at once with no key and redraw_asked set.
uint8_t read_game_key(int16_t ms);
// Whether the screen the caller is on is to be drawn again; the request is
// taken.
bool take_redraw();

// What is left of a game screen's wait for the caller: pieces of at most
// 30 seconds (the menu waits four, the cards thirty), the one under way
// among them, and what is left of that one, so that the sysop console
// drawing the screen again costs the caller none of the wait.
struct ScreenWait {
    int pieces = 0;
    int16_t piece_ms = 0;
    int32_t piece_left = 0;
};
ScreenWait screen_wait(int pieces, int16_t piece_ms);
// A key within what is left of the wait; no key once it is over, or when
// the screen is to be drawn again (redraw_asked set), with the rest kept.
uint8_t read_screen_key(ScreenWait& w);

// Every part's state back to its values at program start (tests).
void reset_program_state();
// The one-time initialisation of the subsystems, in order.
void init_subsystems();
