// The game's own files (DRAWPICK.CNF, DRAWPICK.SCR, DRAWPICK.GAM), their
// error screen and the about screen.
#pragma once

#include <string_view>

#include "game/game.h"
#include "runtime/short_str.h"

bool file_present(std::string_view name);
void read_game_config(ShortStr<80>& board_name, GameFileStatus& status);
void show_game_file_error(GameFileStatus status);
// What is wrong with DRAWPICK.GAM, for the sysop in the caller log.
void log_game_list_error(const GameListError& error);
void show_about(std::string_view colour);
