// The number-pick engine of the four games.
#pragma once

#include <cstdint>

#include "runtime/short_str.h"

enum GameKind : uint8_t { lotto = 0, fantasy5 = 1, play4 = 2, cash3 = 3 };

// Slots 1 to 6 (slot 0 unused); a game with fewer numbers leaves the rest 0.
struct Play {
    int16_t slot[7] = {};
};

struct PlayBatch {
    Play plays[26];  // plays 1 to count (index 0 unused)
    int16_t count = 0;
};

void fill_batch(GameKind kind, int16_t count, PlayBatch& batch);
void draw_play(GameKind kind, Play& play, const PlayBatch& batch);
int most_shared(int m, const Play& play, const PlayBatch& batch);
int shared_numbers(int m, const Play& play, const Play& earlier);
void sort_ascending(int n, Play& play);

// The random source: seeded once per call from the time of day.
void seed_random(uint32_t seed);
// An integer from 0 to n - 1, each with the same chance.
uint16_t random_below(uint16_t n);

// ---- the games a sysop lists in DRAWPICK.GAM

// The most main and bonus numbers a listed game's play may hold, and the
// plays of one pick.
inline constexpr int listed_main_most = 10;
inline constexpr int listed_bonus_most = 4;
inline constexpr int listed_plays_most = 25;
// The highest number a listed game may draw.
inline constexpr int listed_highest_most = 99;

// What keeps the plays of one pick of a listed game apart from each other:
// at most `most_shared` main numbers in common with every earlier play (for
// a digits game: at most that many of its digits found among the earlier
// play's digits), main numbers that differ, or plays that differ anywhere.
enum class PlayRule : uint8_t { shares_few, main_differs, play_differs };

// One game of DRAWPICK.GAM: count main numbers from lowest to highest and
// bonus_count bonus numbers from bonus_lowest to bonus_highest; a digits
// game allows repeats and keeps the order drawn, the others draw distinct
// numbers shown ascending.  The rule and its limit follow from the rest
// (choose_play_rule).
struct ListedGame {
    ShortStr<18> name;
    uint8_t count = 0, lowest = 0, highest = 0;
    uint8_t bonus_count = 0, bonus_lowest = 0, bonus_highest = 0;
    bool digits = false;
    PlayRule rule = PlayRule::play_differs;
    uint8_t most_shared = 0;
};

struct ListedPlay {
    uint8_t main[listed_main_most] = {};
    uint8_t bonus[listed_bonus_most] = {};
};

struct ListedBatch {
    ListedPlay plays[listed_plays_most];  // plays 0 to count - 1
    int16_t count = 0;
};

// Sets the game's rule: the classic overlap limit (two numbers fewer than a
// play holds for a number game, one digit fewer for a digits game) where
// every pick of 25 plays can keep it whatever came before, else the next
// weaker rule that can; false when not even 25 different plays exist.
bool choose_play_rule(ListedGame& game);
void fill_listed_batch(const ListedGame& game, int16_t count, ListedBatch& batch);
void draw_listed_play(const ListedGame& game, ListedPlay& play, const ListedBatch& batch);
// True when the play keeps its game's rule against every play of the batch.
bool keeps_play_rule(const ListedGame& game, const ListedPlay& play, const ListedBatch& batch);
// How many main numbers of the play the earlier play shares (digits games:
// how many digits of the play occur among the earlier play's digits).
int listed_shared(const ListedGame& game, const ListedPlay& play, const ListedPlay& earlier);
