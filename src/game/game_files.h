// The game's own files (DRAWPICK.CNF, DRAWPICK.SCR) and the about screen.
#pragma once

#include <string_view>

#include "game/game.h"
#include "runtime/short_str.h"

bool file_present(std::string_view name);
void read_game_config(ShortStr<80>& board_name, GameFileStatus& status);
void show_game_file_error(GameFileStatus status);
void show_about(std::string_view colour);
