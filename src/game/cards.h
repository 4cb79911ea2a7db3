// The play-count prompt and the card screen of one pick.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/picks.h"
#include "runtime/short_str.h"

int16_t ask_play_count(GameKind kind, std::string_view colour);
void show_cards(GameKind kind, const PlayBatch& batch, std::string_view colour);
void draw_card_box(int x1, int y1, int x2, int y2, std::string_view colour);

// ---- the games a sysop lists in DRAWPICK.GAM

// The widest play a card shows, and the widest that fits the three cards a
// row of the titled cards holds.
inline constexpr int listed_play_widest = 35;
inline constexpr int titled_play_widest = 22;

int16_t ask_listed_play_count(const ListedGame& game, std::string_view colour);
// "PICK POWERBALL NUMBERS"; a name that begins with the word PICK is not
// given a second one ("PICK 3 NUMBERS").
ShortStr<40> pick_title(const ListedGame& game);
void show_listed_cards(const ListedGame& game, const ListedBatch& batch, std::string_view colour);
// One play as its card shows it: "05-12-33-41-60 + 07", "3-0-3".
ShortStr<40> listed_play_text(const ListedGame& game, const ListedPlay& play);
// The width of every play of the game on its card.
int listed_play_width(const ListedGame& game);
