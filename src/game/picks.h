// The number-pick engine of the four games.
#pragma once

#include <cstdint>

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
