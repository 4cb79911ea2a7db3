// The number-pick engine: one play after another drawn into the batch of a
// pick, each under its game's range, count and duplicate rules and with a
// limit on the numbers it may share with the plays drawn before it.
#include "game/picks.h"

#include <algorithm>

namespace {

// One game's rules: n numbers per play, the first k drawn without the
// overlap test (k is also the most a play may share with an earlier one),
// numbers drawn below `below`, and whether 0 and repeats are refused (the
// number games) or allowed (the digit games).
struct GameRules {
    int n;
    int k;
    uint16_t below;
    bool distinct_nonzero;
};

constexpr GameRules game_rules[4] = {
    {6, 4, 50, true},   // Lotto: 1 to 49, sorted
    {5, 3, 27, true},   // Fantasy 5: 1 to 26, sorted
    {4, 3, 10, false},  // Play4: digits as drawn
    {3, 2, 10, false},  // Cash 3: digits as drawn
};

// How many rejected candidates a position may see before the play is drawn
// again from its first number, and how many times a play may be drawn again
// before the last draw settles for the candidates that share the least.
// With ranges of 10 to 49 values a position that still has an acceptable
// value finds it long before 1000 draws (the chance to miss it is below
// one in 10^8), so the bounds are reached only at a real dead end.
constexpr int candidate_limit = 1000;
constexpr int restart_limit = 100;

// ---- the random source: xoshiro128** seeded through splitmix32
uint32_t rng_state[4] = {0x9E3779B9u, 0x243F6A88u, 0xB7E15162u, 0x85A308D3u};

uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// One step of splitmix32, used to spread a seed over the whole state.
uint32_t splitmix32(uint32_t& x) {
    uint32_t z = (x += 0x9E3779B9u);
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return z ^ (z >> 16);
}

// The next 32 random bits.
uint32_t next_random() {
    uint32_t result = rotl(rng_state[1] * 5, 7) * 9;
    uint32_t t = rng_state[1] << 9;
    rng_state[2] ^= rng_state[0];
    rng_state[3] ^= rng_state[1];
    rng_state[1] ^= rng_state[2];
    rng_state[0] ^= rng_state[3];
    rng_state[2] ^= t;
    rng_state[3] = rotl(rng_state[3], 11);
    return result;
}

// True when value stands in one of slots 1 to last of the play.
bool placed_before(const Play& play, int last, int16_t value) {
    for (int j = 1; j <= last; ++j)
        if (play.slot[j] == value) return true;
    return false;
}

// The range and duplicate rules for a value in position i (the number
// games refuse 0 and the values already placed; the digit games take all).
bool allowed_value(const GameRules& rules, const Play& play, int i, int16_t value) {
    if (!rules.distinct_nonzero) return true;
    return value != 0 && !placed_before(play, i - 1, value);
}

// The last resort at a dead end that survived every redraw: of the values
// the range and duplicate rules allow in position i, one of those that
// share the least with the batch, chosen at random among them.
int16_t least_shared_value(const GameRules& rules, Play& play, int i, const PlayBatch& batch) {
    int16_t best[50];
    int best_count = 0;
    int best_shared = 7;
    for (int16_t v = 0; v < int16_t(rules.below); ++v) {
        if (!allowed_value(rules, play, i, v)) continue;
        play.slot[i] = v;
        int shared = most_shared(i, play, batch);
        if (shared < best_shared) {
            best_shared = shared;
            best_count = 0;
        }
        if (shared == best_shared) best[best_count++] = v;
    }
    play.slot[i] = 0;
    return best[random_below(uint16_t(best_count))];
}

// Draws positions 1 to n of one play; false at a dead end (a position for
// which candidate_limit draws brought no acceptable value).  On the last
// try a dead end is settled with the value that shares the least.
bool try_draw(const GameRules& rules, Play& play, const PlayBatch& batch, bool last_try) {
    play = Play{};
    // Positions 1 to k: free draws under the range and duplicate rules.
    for (int i = 1; i <= rules.k; ++i) {
        int16_t value;
        do value = int16_t(random_below(rules.below));
        while (!allowed_value(rules, play, i, value));
        play.slot[i] = value;
    }
    // Positions k + 1 to n: each candidate is tested together with the
    // values already placed.
    for (int i = rules.k + 1; i <= rules.n; ++i) {
        bool accepted = false;
        for (int tries = 0; tries < candidate_limit && !accepted; ++tries) {
            int16_t candidate = int16_t(random_below(rules.below));
            if (!allowed_value(rules, play, i, candidate)) continue;
            play.slot[i] = candidate;
            accepted = most_shared(i, play, batch) <= rules.k;
        }
        if (!accepted) {
            if (!last_try) return false;
            play.slot[i] = least_shared_value(rules, play, i, batch);
        }
    }
    return true;
}

}  // namespace

// Starts the random source afresh from a seed (the time of day of the call).
void seed_random(uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t& word : rng_state) word = splitmix32(x);
    // xoshiro must not start from all zeros.
    if ((rng_state[0] | rng_state[1] | rng_state[2] | rng_state[3]) == 0) rng_state[0] = 1;
}

// An integer from 0 to n - 1, each with the same chance: raw values from
// the top partial block of 2^32 are drawn again, so no value is favoured.
uint16_t random_below(uint16_t n) {
    if (n <= 1) return 0;
    // 2^32 mod n values at the top are left over after the last whole
    // block of n; limit is where they begin (0 when there are none).
    uint32_t left_over = (uint32_t(0) - n) % n;
    uint32_t limit = uint32_t(0) - left_over;
    uint32_t x;
    do x = next_random();
    while (left_over != 0 && x >= limit);
    return uint16_t(x % n);
}

// Draws count plays of the game and appends them to the batch.
void fill_batch(GameKind kind, int16_t count, PlayBatch& batch) {
    for (int16_t p = 1; p <= count; ++p) {
        if (batch.count >= 25) break;  // the batch holds 25 plays at most
        Play scratch;
        draw_play(kind, scratch, batch);
        batch.count = int16_t(batch.count + 1);
        batch.plays[batch.count] = scratch;
    }
}

// Draws one play of the game; the batch holds the earlier plays of the pick.
void draw_play(GameKind kind, Play& play, const PlayBatch& batch) {
    const GameRules& rules = game_rules[kind & 3];
    for (int attempt = 1; attempt <= restart_limit; ++attempt)
        if (try_draw(rules, play, batch, attempt == restart_limit)) break;
    if (rules.distinct_nonzero) sort_ascending(rules.n, play);
}

// The most numbers the first m of the play share with any play of the batch.
int most_shared(int m, const Play& play, const PlayBatch& batch) {
    int most = 0;
    int count = batch.count > 25 ? 25 : batch.count;
    for (int p = 1; p <= count; ++p) {
        int shared = shared_numbers(m, play, batch.plays[p]);
        if (shared > most) most = shared;
    }
    return most;
}

// How many of positions 1 to m of the play hold a value found anywhere in
// the six slots of the earlier play (a repeated value counts every time).
int shared_numbers(int m, const Play& play, const Play& earlier) {
    int shared = 0;
    for (int i = 1; i <= m && i <= 6; ++i)
        for (int j = 1; j <= 6; ++j)
            if (play.slot[i] == earlier.slot[j]) {
                ++shared;
                break;
            }
    return shared;
}

// The exchange sort over slots 1 to n: for i from 1 to n - 1, for j from n
// down to i + 1, slot j is swapped with slot j - 1 when it is smaller.
void sort_ascending(int n, Play& play) {
    if (n > 6) n = 6;
    for (int i = 1; i <= n - 1; ++i)
        for (int j = n; j >= i + 1; --j)
            if (play.slot[j] < play.slot[j - 1]) {
                int16_t t = play.slot[j];
                play.slot[j] = play.slot[j - 1];
                play.slot[j - 1] = t;
            }
}

// ---- the games a sysop lists in DRAWPICK.GAM

namespace {

// n choose k as a real number; exact for every range a listed game may
// have (at most C(100, 10), far below 2^53).
double choose(int n, int k) {
    if (k < 0 || k > n) return 0;
    double r = 1;
    for (int i = 1; i <= k; ++i) r = r * double(n - k + i) / double(i);
    return r;
}

// base to the power n.
double power(double base, int n) {
    double r = 1;
    for (int i = 0; i < n; ++i) r *= base;
    return r;
}

// How many different draws of count numbers the range from lowest to
// highest gives (a digits game's repeats and order count).
double draws_of(int count, int lowest, int highest, bool digits) {
    int range = highest - lowest + 1;
    return digits ? power(range, count) : choose(range, count);
}

// The most main draws that share more than k numbers with one earlier
// play: for a number game those with more than k of its numbers, for a
// digits game those with more than k digits among its digits (at most n
// different ones).
double draws_sharing_more(const ListedGame& game, int k) {
    int n = game.count;
    int range = game.highest - game.lowest + 1;
    double draws = 0;
    if (!game.digits) {
        for (int j = k + 1; j <= n; ++j) draws += choose(n, j) * choose(range - n, n - j);
    } else {
        int found = n < range ? n : range;
        for (int j = k + 1; j <= n; ++j) draws += choose(n, j) * power(found, j) * power(range - found, n - j);
    }
    return draws;
}

// True when the earlier plays of a pick can never leave a new play without
// a draw: each of the 24 rules out at most ruled_out of all the draws, and
// together they leave at least one draw in 64 free, so a new play is found
// within a few draws.
bool always_met(double ruled_out, double all) {
    return double(listed_plays_most - 1) * ruled_out <= all * 63.0 / 64.0;
}

// True when count numbers (1 to most) can be drawn from lowest to highest
// under the game's repeat rule.
bool drawable(int count, int most, int lowest, int highest, bool digits) {
    if (count < 1 || count > most || highest > listed_highest_most || highest < lowest) return false;
    return digits || count <= highest - lowest + 1;
}

// True when value stands among the first count numbers.
bool among(const uint8_t* numbers, int count, uint8_t value) {
    for (int i = 0; i < count; ++i)
        if (numbers[i] == value) return true;
    return false;
}

// Draws count numbers from lowest to highest, every number with the same
// chance: a digits game's as drawn, the others distinct and ascending.
void draw_numbers(uint8_t* numbers, int count, uint8_t lowest, uint8_t highest, bool digits) {
    uint16_t range = uint16_t(highest - lowest + 1);
    for (int i = 0; i < count; ++i) {
        uint8_t value;
        do value = uint8_t(lowest + random_below(range));
        while (!digits && among(numbers, i, value));
        numbers[i] = value;
    }
    if (!digits) std::sort(numbers, numbers + count);
}

// True when both plays hold the same main numbers in the same order.
bool same_main(const ListedGame& game, const ListedPlay& a, const ListedPlay& b) {
    return std::equal(a.main, a.main + game.count, b.main);
}

// True when both plays hold the same bonus numbers in the same order.
bool same_bonus(const ListedGame& game, const ListedPlay& a, const ListedPlay& b) {
    return std::equal(a.bonus, a.bonus + game.bonus_count, b.bonus);
}

}  // namespace

// The strongest rule of the three that a pick of 25 plays can always keep;
// false as well for counts and ranges no play can be drawn from.
bool choose_play_rule(ListedGame& game) {
    int n = game.count;
    if (!drawable(n, listed_main_most, game.lowest, game.highest, game.digits)) return false;
    if (game.bonus_count != 0 &&
        !drawable(game.bonus_count, listed_bonus_most, game.bonus_lowest, game.bonus_highest, game.digits))
        return false;
    double mains = draws_of(n, game.lowest, game.highest, game.digits);
    double bonuses = game.bonus_count == 0
                         ? 1
                         : draws_of(game.bonus_count, game.bonus_lowest, game.bonus_highest, game.digits);
    int first = game.digits ? n - 1 : (n > 2 ? n - 2 : 0);
    for (int k = first; k <= n - 1; ++k)
        if (always_met(draws_sharing_more(game, k), mains)) {
            game.rule = PlayRule::shares_few;
            game.most_shared = uint8_t(k);
            return true;
        }
    game.most_shared = 0;
    if (always_met(1, mains)) {
        game.rule = PlayRule::main_differs;
        return true;
    }
    game.rule = PlayRule::play_differs;
    return always_met(1, mains * bonuses);
}

// Draws count plays of the listed game and appends them to the batch; a
// game whose rule is not the one its numbers allow draws nothing, so that
// no pick can run into a rule it cannot keep.
void fill_listed_batch(const ListedGame& game, int16_t count, ListedBatch& batch) {
    ListedGame checked = game;
    if (!choose_play_rule(checked) || checked.rule != game.rule || checked.most_shared != game.most_shared) return;
    for (int16_t p = 1; p <= count && batch.count < listed_plays_most; ++p) {
        ListedPlay scratch;
        draw_listed_play(game, scratch, batch);
        batch.plays[batch.count] = scratch;
        batch.count = int16_t(batch.count + 1);
    }
}

// Draws one play of the listed game: whole plays are drawn until one keeps
// the rule against the earlier plays of the pick, so every play the rule
// allows has the same chance.  The game's rule leaves at least one draw in
// 64 free, so the loop ends after a few draws.
void draw_listed_play(const ListedGame& game, ListedPlay& play, const ListedBatch& batch) {
    do {
        play = ListedPlay{};
        draw_numbers(play.main, game.count, game.lowest, game.highest, game.digits);
        draw_numbers(play.bonus, game.bonus_count, game.bonus_lowest, game.bonus_highest, game.digits);
    } while (!keeps_play_rule(game, play, batch));
}

// True when the play keeps the game's rule against every earlier play.
bool keeps_play_rule(const ListedGame& game, const ListedPlay& play, const ListedBatch& batch) {
    int count = batch.count > listed_plays_most ? listed_plays_most : batch.count;
    for (int p = 0; p < count; ++p) {
        const ListedPlay& earlier = batch.plays[p];
        switch (game.rule) {
        case PlayRule::shares_few:
            if (listed_shared(game, play, earlier) > game.most_shared) return false;
            break;
        case PlayRule::main_differs:
            if (same_main(game, play, earlier)) return false;
            break;
        case PlayRule::play_differs:
            if (same_main(game, play, earlier) && same_bonus(game, play, earlier)) return false;
            break;
        }
    }
    return true;
}

// The main numbers of the play found among the earlier play's main numbers.
int listed_shared(const ListedGame& game, const ListedPlay& play, const ListedPlay& earlier) {
    int shared = 0;
    for (int i = 0; i < game.count; ++i)
        if (among(earlier.main, game.count, play.main[i])) ++shared;
    return shared;
}
