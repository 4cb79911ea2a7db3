// The games a sysop lists in DRAWPICK.GAM, one a line, and the fault that
// names a bad line and its field.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/picks.h"
#include "runtime/short_str.h"

// As many games as the menu shows, the longest name it shows, and the
// longest line a game may take.
inline constexpr int listed_games_most = 9;
inline constexpr int game_name_most = 18;
inline constexpr int game_line_most = 200;

struct GameList {
    ListedGame games[listed_games_most];
    int count = 0;
};

// The fields of a game line; the fifth is "+" or DIGITS, and a field where
// none belongs is extra.
enum class GameField : uint8_t {
    none,
    name,
    count,
    lowest,
    highest,
    keyword,
    bonus_count,
    bonus_lowest,
    bonus_highest,
    extra
};

enum class GameFault : uint8_t {
    none,
    unreadable,
    no_games,
    too_many_games,
    line_too_long,
    missing,
    not_a_number,
    out_of_bounds,
    below_lowest,
    more_than_range,
    name_too_long,
    control_character,
    not_a_keyword,
    extra_field,
    too_wide,
    too_few_plays
};

// Where DRAWPICK.GAM went wrong: the line (from 1), the field (its place
// in the line from 1, and what it is) and its text as the file has it,
// cut, with control characters shown as "?".
struct GameListError {
    int32_t line = 0;
    uint8_t field_number = 0;
    GameField field = GameField::none;
    GameFault fault = GameFault::none;
    ShortStr<20> text;
};

enum class GameListResult : uint8_t { absent, ready, bad };

// True for a line that holds no game: empty, blanks only, or a comment
// (its first character other than a blank is ";").
bool game_line_is_comment(std::string_view line);
// Reads one game line (no comment) into game; false with the fault named
// in error (its line left as it was) when the line is bad.
bool parse_game_line(std::string_view line, ListedGame& game, GameListError& error);
// Reads DRAWPICK.GAM in the current directory: absent when there is no
// such file (the classic four games stand), ready with every game of it,
// or bad with the first fault and an empty list.
GameListResult read_game_list(GameList& list, GameListError& error);
// The fault as one line, "LINE 3, HIGHEST: not a number", for the error
// screen (upper case) and the caller log.
ShortStr<80> game_fault_line(const GameListError& error);
