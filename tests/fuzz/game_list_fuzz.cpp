// libFuzzer target for DRAWPICK.GAM on the simulated PC: the file read
// through the door's text files, then a full pick of every game it gave.
// Not part of the normal build; with clang, from the source tree:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//       tests/fuzz/game_list_fuzz.cpp $(ls src/*/*.cpp | grep -v src/main.cpp) \
//       $(pkg-config --cflags --libs ncursesw libtelnet) -lpthread -o game-list-fuzz
//   ./game-list-fuzz -max_len=2000
//
// Input: the file's bytes; the same bytes are also given to the line
// parser as one line.  A bad file must give a fault, an empty list and a
// fault text without control characters; a good one only games whose
// fields are in bounds, whose plays fit a card, and whose pick of 25 plays
// keeps the game's rules.  A crash, a hang or a read past the end of a
// buffer is a fault too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/cards.h"
#include "game/game.h"
#include "game/game_list.h"
#include "platform/sim.h"
#include "runtime/dos_files.h"
#include "runtime/local_screen.h"

namespace {

// True when the part of a play is in range and, without repeats, ascending.
bool part_sound(const uint8_t* numbers, int count, int lowest, int highest, bool digits) {
    for (int i = 0; i < count; ++i) {
        if (numbers[i] < lowest || numbers[i] > highest) return false;
        if (!digits && i > 0 && numbers[i] <= numbers[i - 1]) return false;
    }
    return true;
}

// The checks every game the file gave must pass, and its full pick.
void check_game(const ListedGame& g) {
    if (g.name.empty() || g.name.size() > std::size_t(game_name_most)) std::abort();
    for (char c : g.name.view())
        if (uint8_t(c) < 32 || uint8_t(c) == 127) std::abort();
    if (g.count < 1 || g.count > listed_main_most || g.bonus_count > listed_bonus_most) std::abort();
    if (g.highest < g.lowest || g.highest > listed_highest_most) std::abort();
    if (!g.digits && g.count > g.highest - g.lowest + 1) std::abort();
    if (g.bonus_count && (g.bonus_highest < g.bonus_lowest || g.bonus_highest > listed_highest_most)) std::abort();
    if (listed_play_width(g) > listed_play_widest) std::abort();

    ListedBatch batch;
    fill_listed_batch(g, listed_plays_most, batch);
    if (batch.count != listed_plays_most) std::abort();
    for (int p = 0; p < batch.count; ++p) {
        const ListedPlay& play = batch.plays[p];
        if (!part_sound(play.main, g.count, g.lowest, g.highest, g.digits)) std::abort();
        if (!part_sound(play.bonus, g.bonus_count, g.bonus_lowest, g.bonus_highest, g.digits)) std::abort();
        if (listed_play_text(g, play).size() != std::size_t(listed_play_width(g))) std::abort();
        for (int q = 0; q < p; ++q) {
            const ListedPlay& earlier = batch.plays[q];
            bool alike = true;
            for (int i = 0; i < g.count; ++i) alike = alike && play.main[i] == earlier.main[i];
            for (int i = 0; i < g.bonus_count; ++i) alike = alike && play.bonus[i] == earlier.bonus[i];
            if (alike) std::abort();
        }
    }
}

// A fault must say what it is without a byte that could drive a terminal.
void check_fault(const GameListError& error) {
    if (error.fault == GameFault::none) std::abort();
    if (game_fault_line(error).empty()) std::abort();
    for (char c : error.text.view())
        if (uint8_t(c) < 32 || uint8_t(c) == 127) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    platform::sim::Machine m;
    reset_program_state();
    init_local_screen();
    init_file_layer();
    m.make_dir("C:\\DOOR");
    m.set_current_directory("C:\\DOOR");
    m.write_file("C:\\DOOR\\DRAWPICK.GAM", bytes);
    seed_random(uint32_t(size) * 2654435761u);

    try {
        ListedGame game;
        GameListError line_error;
        if (parse_game_line(bytes, game, line_error))
            check_game(game);
        else
            check_fault(line_error);

        GameList list;
        GameListError error;
        GameListResult result = read_game_list(list, error);
        if (result == GameListResult::absent) std::abort();  // the file is there
        if (result == GameListResult::bad) {
            check_fault(error);
            if (list.count != 0) std::abort();
            return 0;
        }
        if (list.count < 1 || list.count > listed_games_most) std::abort();
        for (int i = 0; i < list.count; ++i) check_game(list.games[i]);
    } catch (const platform::sim::Exited&) {
        std::abort();  // nothing here may end the door
    } catch (const platform::sim::Stuck&) {
        std::abort();  // a wait that never ends
    }
    return 0;
}
