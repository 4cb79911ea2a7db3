// The play-count prompt and the card screen of one pick.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/picks.h"

int16_t ask_play_count(GameKind kind, std::string_view colour);
void show_cards(GameKind kind, const PlayBatch& batch, std::string_view colour);
void draw_card_box(int x1, int y1, int x2, int y2, std::string_view colour);
