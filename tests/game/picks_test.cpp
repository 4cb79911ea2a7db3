// The pick engine: every game's range, count, duplicate, order and overlap
// rules over many seeds and batch sizes, the shared-number count, the
// exchange sort, and the random source's uniformity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game_list.h"
#include "game/picks.h"

namespace {

struct Rules {
    GameKind kind;
    const char* name;
    int n, k, lowest, highest;
    bool sorted_distinct;
};
constexpr Rules all_games[4] = {
    {lotto, "Lotto", 6, 4, 1, 49, true},
    {fantasy5, "Fantasy 5", 5, 3, 1, 26, true},
    {play4, "Play4", 4, 3, 0, 9, false},
    {cash3, "Cash 3", 3, 2, 0, 9, false},
};

// How many of the first n numbers of a occur among the six slots of b,
// counted here on its own so that the engine's count is not its own judge.
int overlap(int n, const Play& a, const Play& b) {
    int shared = 0;
    for (int i = 1; i <= n; ++i) {
        bool found = false;
        for (int j = 1; j <= 6; ++j) found = found || a.slot[i] == b.slot[j];
        shared += found ? 1 : 0;
    }
    return shared;
}

std::string play_text(const Play& p) {
    std::string s;
    for (int i = 1; i <= 6; ++i) s += std::to_string(p.slot[i]) + (i < 6 ? "-" : "");
    return s;
}

// Every rule a batch of one pick must keep; the first broken one is named.
std::string broken_rule(const Rules& g, const PlayBatch& batch, int expected_count) {
    if (batch.count != expected_count) return "count " + std::to_string(batch.count);
    for (int p = 1; p <= batch.count; ++p) {
        const Play& play = batch.plays[p];
        std::string where = " in play " + std::to_string(p) + " " + play_text(play);
        for (int i = 1; i <= g.n; ++i)
            if (play.slot[i] < g.lowest || play.slot[i] > g.highest) return "out of range" + where;
        for (int i = g.n + 1; i <= 6; ++i)
            if (play.slot[i] != 0) return "unused slot not 0" + where;
        if (g.sorted_distinct)
            for (int i = 2; i <= g.n; ++i)
                if (play.slot[i] <= play.slot[i - 1]) return "not strictly ascending" + where;
        for (int q = 1; q < p; ++q)
            if (overlap(g.n, play, batch.plays[q]) > g.k)
                return "shares more than " + std::to_string(g.k) + " with play " + std::to_string(q) + where;
    }
    return "";
}

TEST(PickEngine, EveryGameKeepsItsRulesForOneSixAndTwentyFivePlays) {
    for (const Rules& g : all_games) {
        for (int count : {1, 6, 25}) {
            for (uint32_t seed = 1; seed <= 400; ++seed) {
                seed_random(seed * 2654435761u);
                PlayBatch batch;
                fill_batch(g.kind, int16_t(count), batch);
                std::string fault = broken_rule(g, batch, count);
                ASSERT_EQ(fault, "") << g.name << ", " << count << " plays, seed " << seed;
            }
        }
    }
}

// Cash 3 and Play4 meet dead ends (first digits that no last digit can
// complete) often in large picks; the draw must still end every time.
TEST(PickEngine, LargeDigitPicksAlwaysEnd) {
    for (const Rules& g : {all_games[3], all_games[2]}) {
        for (uint32_t seed = 1; seed <= 3000; ++seed) {
            seed_random(seed);
            PlayBatch batch;
            fill_batch(g.kind, 25, batch);
            ASSERT_EQ(broken_rule(g, batch, 25), "") << g.name << ", seed " << seed;
        }
    }
}

TEST(PickEngine, DigitGamesKeepTheirDrawingOrderAndAllowZerosAndRepeats) {
    bool unsorted = false, repeat = false, zero = false;
    for (uint32_t seed = 1; seed <= 300 && !(unsorted && repeat && zero); ++seed) {
        seed_random(seed);
        for (GameKind kind : {play4, cash3}) {
            PlayBatch batch;
            fill_batch(kind, 1, batch);
            const Play& p = batch.plays[1];
            int n = kind == play4 ? 4 : 3;
            for (int i = 2; i <= n; ++i) {
                unsorted = unsorted || p.slot[i] < p.slot[i - 1];
                repeat = repeat || p.slot[i] == p.slot[i - 1];
            }
            for (int i = 1; i <= n; ++i) zero = zero || p.slot[i] == 0;
        }
    }
    EXPECT_TRUE(unsorted) << "digits must stay in the order drawn";
    EXPECT_TRUE(repeat) << "a digit may repeat within a play";
    EXPECT_TRUE(zero) << "0 is a digit of Play4 and Cash 3";
}

TEST(PickEngine, FillBatchAppendsAndCountsOfZeroOrLessDrawNothing) {
    seed_random(7);
    PlayBatch batch;
    fill_batch(lotto, 0, batch);
    fill_batch(lotto, -3, batch);
    EXPECT_EQ(batch.count, 0);
    fill_batch(lotto, 4, batch);
    fill_batch(lotto, 2, batch);
    EXPECT_EQ(broken_rule(all_games[0], batch, 6), "") << "the second call must respect the first call's plays";
}

TEST(PickEngine, SharedNumbersCountsPositionsFoundAnywhereInTheEarlierPlay) {
    struct Case {
        const char* what;
        int m;
        Play play, earlier;
        int expected;
    };
    const Case cases[] = {
        {"m = 0", 0, {{0, 1, 2, 3, 0, 0, 0}}, {{0, 1, 2, 3, 0, 0, 0}}, 0},
        {"repeats count once per position", 3, {{0, 1, 1, 1, 0, 0, 0}}, {{0, 1, 5, 6, 0, 0, 0}}, 3},
        {"only the first m positions", 2, {{0, 4, 9, 5, 0, 0, 0}}, {{0, 4, 5, 9, 0, 0, 0}}, 2},
        {"a 0 digit meets the earlier play's empty slots", 3, {{0, 0, 7, 8, 0, 0, 0}}, {{0, 1, 2, 3, 0, 0, 0}}, 1},
        {"all six slots of the earlier play", 6, {{0, 1, 2, 3, 4, 5, 6}}, {{0, 6, 5, 40, 41, 42, 1}}, 3},
        {"nothing shared", 6, {{0, 1, 2, 3, 4, 5, 6}}, {{0, 7, 8, 9, 10, 11, 12}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(shared_numbers(c.m, c.play, c.earlier), c.expected) << c.what;
}

TEST(PickEngine, MostSharedIsTheLargestOverTheBatchAndZeroWhenEmpty) {
    Play play{{0, 1, 2, 3, 4, 5, 6}};
    PlayBatch batch;
    EXPECT_EQ(most_shared(6, play, batch), 0);
    batch.count = 3;
    batch.plays[1] = Play{{0, 1, 10, 11, 12, 13, 14}};
    batch.plays[2] = Play{{0, 1, 2, 3, 4, 20, 21}};
    batch.plays[3] = Play{{0, 5, 6, 30, 31, 32, 33}};
    EXPECT_EQ(most_shared(6, play, batch), 4);
    EXPECT_EQ(most_shared(2, play, batch), 2);
    // Plays past the count are not part of the batch.
    batch.count = 1;
    EXPECT_EQ(most_shared(6, play, batch), 1);
}

TEST(PickEngine, ExchangeSortOrdersSlotsOneToNOnly) {
    Play p{{0, 9, 3, 7, 1, 5, 2}};
    sort_ascending(4, p);
    EXPECT_EQ(play_text(p), "1-3-7-9-5-2");
    sort_ascending(6, p);
    EXPECT_EQ(play_text(p), "1-2-3-5-7-9");
    Play one{{0, 8, 4, 0, 0, 0, 0}};
    sort_ascending(1, one);
    EXPECT_EQ(play_text(one), "8-4-0-0-0-0");
}

// Pearson's chi-square of counts against equal chances.
double chi_square(const std::vector<long>& counts, long total) {
    double expected = double(total) / double(counts.size());
    double sum = 0;
    for (long c : counts) sum += (c - expected) * (c - expected) / expected;
    return sum;
}

// The chi-square value that a fair source exceeds with a chance of 0.001
// (Wilson-Hilferty approximation).
double critical_value(int degrees) {
    double z = 3.090;
    double d = degrees;
    double t = 1 - 2 / (9 * d) + z * std::sqrt(2 / (9 * d));
    return d * t * t * t;
}

// Small ranges value by value; large ranges in 64 equal bins, where a source
// that takes a 16-bit (or any short) raw value modulo n shows its bias: for
// n = 49152 a 16-bit modulo makes the lowest third of the range twice as
// likely.
TEST(PickEngine, RandomBelowIsUniform) {
    seed_random(20240611);
    struct Case {
        uint16_t n;
        int bins;
        long draws;
    };
    for (Case c : {Case{2, 2, 200000}, Case{10, 10, 200000}, Case{27, 27, 270000}, Case{50, 50, 500000},
                   Case{49152, 64, 640000}, Case{65535, 64, 640000}}) {
        std::vector<long> counts(c.bins, 0);
        for (long i = 0; i < c.draws; ++i) {
            uint16_t v = random_below(c.n);
            ASSERT_LT(v, c.n);
            counts[std::size_t(uint32_t(v) * uint32_t(c.bins) / c.n)]++;
        }
        // Bins of unequal width (n not a multiple of bins) get their share.
        double sum = 0;
        for (int b = 0; b < c.bins; ++b) {
            uint32_t lo = (uint32_t(b) * c.n + c.bins - 1) / c.bins;
            uint32_t hi = (uint32_t(b + 1) * c.n + c.bins - 1) / c.bins;
            double expected = double(c.draws) * double(hi - lo) / c.n;
            sum += (counts[b] - expected) * (counts[b] - expected) / expected;
        }
        EXPECT_LT(sum, critical_value(c.bins - 1)) << "n = " << c.n;
    }
    EXPECT_EQ(random_below(1), 0);
    EXPECT_EQ(random_below(0), 0);
}

// The test above would catch a biased source: a 16-bit modulo source gives
// far more than the critical value for n = 49152.
TEST(PickEngine, TheUniformityTestRejectsAModuloBiasedSource) {
    uint32_t x = 12345;
    std::vector<long> counts(64, 0);
    const uint16_t n = 49152;
    const long draws = 640000;
    for (long i = 0; i < draws; ++i) {
        x = x * 1103515245u + 12345u;
        uint16_t v = uint16_t((x >> 16) % n);
        counts[std::size_t(uint32_t(v) * 64 / n)]++;
    }
    EXPECT_GT(chi_square(counts, draws), critical_value(63));
}

// ---- the games a sysop lists in DRAWPICK.GAM

// A listed game from its line, as the door reads it.
ListedGame listed(const char* line) {
    ListedGame game;
    GameListError error;
    EXPECT_TRUE(parse_game_line(line, game, error)) << line;
    return game;
}

// The README's examples.
const char* const example_games[] = {
    "POWERBALL,5,1,69,+,1,1,26",
    "EUROMILLIONS,5,1,50,+,2,1,12",
    "LOTTO 6/49,6,1,49",
    "PICK 3,3,0,9,DIGITS",
};

std::string listed_text(const ListedGame& g, const ListedPlay& p) {
    std::string s;
    for (int i = 0; i < g.count; ++i) s += std::to_string(p.main[i]) + (i + 1 < g.count ? "-" : "");
    for (int i = 0; i < g.bonus_count; ++i) s += (i == 0 ? " + " : "-") + std::to_string(p.bonus[i]);
    return s;
}

// One part of a play (main or bonus numbers): in range, and for a game
// without repeats distinct and ascending; the fault or "".
std::string broken_part(const uint8_t* numbers, int count, int lowest, int highest, bool digits) {
    for (int i = 0; i < count; ++i)
        if (numbers[i] < lowest || numbers[i] > highest) return "out of range";
    if (!digits)
        for (int i = 1; i < count; ++i)
            if (numbers[i] <= numbers[i - 1]) return "not strictly ascending";
    return "";
}

// Every rule of a listed pick, judged here on its own: each play's parts,
// no two plays alike, and the game's rule against every earlier play.
std::string broken_listed_rule(const ListedGame& g, const ListedBatch& batch, int expected_count) {
    if (batch.count != expected_count) return "count " + std::to_string(batch.count);
    for (int p = 0; p < batch.count; ++p) {
        const ListedPlay& play = batch.plays[p];
        std::string where = " in play " + std::to_string(p + 1) + " " + listed_text(g, play);
        std::string fault = broken_part(play.main, g.count, g.lowest, g.highest, g.digits);
        if (fault.empty() && g.bonus_count)
            fault = broken_part(play.bonus, g.bonus_count, g.bonus_lowest, g.bonus_highest, g.digits);
        if (!fault.empty()) return fault + where;
        for (int i = g.count; i < listed_main_most; ++i)
            if (play.main[i] != 0) return "unused main slot not 0" + where;
        for (int q = 0; q < p; ++q) {
            const ListedPlay& earlier = batch.plays[q];
            bool same_main = true, same_bonus = true;
            for (int i = 0; i < g.count; ++i) same_main = same_main && play.main[i] == earlier.main[i];
            for (int i = 0; i < g.bonus_count; ++i) same_bonus = same_bonus && play.bonus[i] == earlier.bonus[i];
            if (same_main && same_bonus) return "alike play " + std::to_string(q + 1) + where;
            if (g.rule == PlayRule::main_differs && same_main) return "main as play " + std::to_string(q + 1) + where;
            if (g.rule == PlayRule::shares_few) {
                int shared = 0;
                for (int i = 0; i < g.count; ++i) {
                    bool found = false;
                    for (int j = 0; j < g.count; ++j) found = found || play.main[i] == earlier.main[j];
                    shared += found ? 1 : 0;
                }
                if (shared > g.most_shared)
                    return "shares " + std::to_string(shared) + " with play " + std::to_string(q + 1) + where;
            }
        }
    }
    return "";
}

TEST(ListedPickEngine, EveryExampleGameKeepsItsRulesForOneSixAndTwentyFivePlays) {
    for (const char* line : example_games) {
        ListedGame g = listed(line);
        for (int count : {1, 6, 25}) {
            for (uint32_t seed = 1; seed <= 300; ++seed) {
                seed_random(seed * 2654435761u);
                ListedBatch batch;
                fill_listed_batch(g, int16_t(count), batch);
                ASSERT_EQ(broken_listed_rule(g, batch, count), "") << line << ", " << count << " plays, seed " << seed;
            }
        }
    }
}

// Games whose range is too small for the classic overlap rule keep the
// weaker one they were given, every play of a pick of 25 different.
TEST(ListedPickEngine, SmallGamesKeepTheirWeakerRuleInFullPicks) {
    for (const char* line : {"THREE OF TEN,3,1,10", "TWO OF TWELVE,2,1,12", "TINY,1,1,25", "FIVE BY FIVE,1,1,5,+,1,1,5",
                             "COIN,5,0,1,DIGITS", "PICK 2,2,0,9,DIGITS", "PICK 6,6,0,9,DIGITS",
                             "TEN OF TWELVE,10,1,12", "WILD PICK,4,0,9,+,1,0,9,DIGITS"}) {
        ListedGame g = listed(line);
        for (uint32_t seed = 1; seed <= 300; ++seed) {
            seed_random(seed);
            ListedBatch batch;
            fill_listed_batch(g, 25, batch);
            ASSERT_EQ(broken_listed_rule(g, batch, 25), "") << line << ", seed " << seed;
        }
    }
}

std::string describe_rule(const ListedGame& g) {
    return std::to_string(g.count) + " of " + std::to_string(g.lowest) + "-" + std::to_string(g.highest) +
           ", most shared " + std::to_string(g.most_shared);
}

TEST(ListedPickEngine, FillAppendsUpToTwentyFivePlaysAndRefusesAGameWithoutItsRule) {
    seed_random(11);
    ListedGame g = listed("LOTTO 6/49,6,1,49");
    ListedBatch batch;
    fill_listed_batch(g, 0, batch);
    fill_listed_batch(g, -2, batch);
    EXPECT_EQ(batch.count, 0);
    fill_listed_batch(g, 20, batch);
    fill_listed_batch(g, 10, batch);
    EXPECT_EQ(broken_listed_rule(g, batch, 25), "") << "the second fill keeps the rule against the first's plays";

    // Games made by hand that the file could never give draw nothing.
    ListedGame loose = g;
    loose.most_shared = 5;  // weaker than its range allows
    ListedGame impossible = listed("TINY,1,1,25");
    impossible.highest = 10;  // fewer than 25 plays
    ListedGame too_many = g;
    too_many.count = listed_main_most + 1;
    ListedGame unsorted_range = g;
    unsorted_range.lowest = 50;
    for (const ListedGame& bad : {loose, impossible, too_many, unsorted_range}) {
        ListedBatch none;
        fill_listed_batch(bad, 5, none);
        EXPECT_EQ(none.count, 0) << describe_rule(bad);
    }
}

// Every number of a range equally likely, over many full picks of each
// example game: the main numbers, the bonus numbers, and for a digits game
// each position on its own.
TEST(ListedPickEngine, EveryNumberOfARangeIsEquallyLikely) {
    for (const char* line : example_games) {
        ListedGame g = listed(line);
        seed_random(20240612);
        int main_range = g.highest - g.lowest + 1, bonus_range = g.bonus_highest - g.bonus_lowest + 1;
        std::vector<long> main_counts(std::size_t(main_range), 0), bonus_counts(std::size_t(bonus_range), 0);
        std::vector<std::vector<long>> by_position(std::size_t(g.count), std::vector<long>(std::size_t(main_range), 0));
        long mains = 0, bonuses = 0;
        for (int pick = 0; pick < 600; ++pick) {
            ListedBatch batch;
            fill_listed_batch(g, 25, batch);
            ASSERT_EQ(batch.count, 25);
            for (int p = 0; p < 25; ++p) {
                for (int i = 0; i < g.count; ++i) {
                    main_counts[std::size_t(batch.plays[p].main[i] - g.lowest)]++;
                    by_position[std::size_t(i)][std::size_t(batch.plays[p].main[i] - g.lowest)]++;
                    ++mains;
                }
                for (int i = 0; i < g.bonus_count; ++i) {
                    bonus_counts[std::size_t(batch.plays[p].bonus[i] - g.bonus_lowest)]++;
                    ++bonuses;
                }
            }
        }
        EXPECT_LT(chi_square(main_counts, mains), critical_value(main_range - 1)) << line << ", main numbers";
        if (g.bonus_count) {
            EXPECT_LT(chi_square(bonus_counts, bonuses), critical_value(bonus_range - 1)) << line << ", bonus numbers";
        }
        if (g.digits) {
            for (int i = 0; i < g.count; ++i) {
                EXPECT_LT(chi_square(by_position[std::size_t(i)], mains / g.count), critical_value(main_range - 1))
                    << line << ", position " << i + 1;
            }
        }
    }
}

// The test above would catch the faults a listed draw may have, with the
// same number of draws as Powerball's main numbers there: a range whose
// highest number is never drawn, or one in ten of its top nine numbers
// moved down.
TEST(ListedPickEngine, TheUniformityTestRejectsALeaningDraw) {
    for (int fault = 0; fault < 2; ++fault) {
        seed_random(5);
        std::vector<long> counts(69, 0);
        const long total = 600 * 25 * 5;
        for (long i = 0; i < total; ++i) {
            int v = fault == 0 ? random_below(68) : random_below(69);
            if (fault == 1 && v >= 60 && random_below(10) == 0) v = random_below(60);
            counts[std::size_t(v)]++;
        }
        EXPECT_GT(chi_square(counts, total), critical_value(68)) << "fault " << fault;
    }
}

TEST(ListedPickEngine, SharedCountsMainNumbersFoundInTheEarlierPlay) {
    ListedGame numbers = listed("LOTTO 6/49,6,1,49");
    ListedGame digits = listed("PICK 3,3,0,9,DIGITS");
    ListedPlay a, b;
    const uint8_t a_main[6] = {1, 2, 3, 4, 5, 6}, b_main[6] = {4, 5, 6, 7, 8, 9};
    std::copy(a_main, a_main + 6, a.main);
    std::copy(b_main, b_main + 6, b.main);
    EXPECT_EQ(listed_shared(numbers, a, b), 3);
    ListedPlay c, d;
    const uint8_t c_main[3] = {7, 7, 0}, d_main[3] = {7, 1, 2};
    std::copy(c_main, c_main + 3, c.main);
    std::copy(d_main, d_main + 3, d.main);
    // Both 7s are found; the 0 is not, though the earlier play's unused
    // slots hold 0.
    EXPECT_EQ(listed_shared(digits, c, d), 2);
}

}  // namespace
