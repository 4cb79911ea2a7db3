// The game's screens driven one routine at a time on the sim machine: the
// play-count prompt, the cards of each game, a card frame, the return
// message in both layouts, the menu's keys and the about screen.  The
// caller's screen is rebuilt from the bytes sent (libvterm).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/records.h"
#include "game/cards.h"
#include "game/game.h"
#include "game/game_files.h"
#include "game/game_list.h"
#include "platform/sim.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "serial/carrier.h"
#include "support/scripted_call.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace {

using platform::sim::Machine;
using test_support::CallerScreen;

// PC attributes of the colour codes the game uses.
constexpr uint8_t green = 0x02, light_blue = 0x09, light_cyan = 0x0B, light_red = 0x0C, yellow = 0x0E,
                  white = 0x0F;

class GameScreenTest : public ::testing::Test {
protected:
    Machine m;
    test_support::CallerCapture capture{m};

    void SetUp() override {
        if (!CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
        reset_program_state();
        init_local_screen();
        BoardData& b = board();
        b.local_login = true;
        b.ansi_mode = true;
        // A caller with ten hours left, logged on at the machine's 10:00.
        b.security_level = 20;
        b.pcb.logon_minute = 600;
        b.pcb.time_allowed = 600;
        b.pcb.add_minutes = 0;
        b.pcb.conference_add = 0;
        b.pcb.credit_minutes = 0;
        capture.open();
    }
    void TearDown() override { close_debug_log(); }

    CallerScreen& caller() { return capture.screen(); }
    std::string text(int x, int y, int n) { return caller().text(x, y, n); }
    uint8_t attr(int x, int y) { return caller().cell(x, y).attr; }
    // A key typed ms after now.
    void key_at(uint32_t ms, std::string keys) {
        m.at(ms, [this, keys] { m.push_keys(keys); });
    }
};

TEST_F(GameScreenTest, PlayCountPromptDrawsItsTitleInstructionsAndCount) {
    struct Title {
        GameKind kind;
        int column;
        std::string text;
    };
    const Title titles[] = {{lotto, 32, "PICK LOTTO NUMBERS"},
                            {fantasy5, 30, "PICK FANTASY 5 NUMBERS"},
                            {play4, 32, "PICK PLAY4 NUMBERS"},
                            {cash3, 31, "PICK CA$H 3  NUMBERS"}};
    for (const Title& t : titles) {
        key_at(100, "\r");
        EXPECT_EQ(ask_play_count(t.kind, "@X0F"), 5);
        EXPECT_EQ(text(t.column, 8, int(t.text.size())), t.text);
        EXPECT_EQ(attr(t.column, 8), white);
        EXPECT_EQ(text(t.column - 1, 8, 1), " ");
    }
    EXPECT_EQ(text(22, 13, 38), "USE +/- KEYS TO CHANGE NUMBER OF PLAYS");
    EXPECT_EQ(attr(22, 13), light_cyan);
    EXPECT_EQ(attr(26, 13), yellow);
    EXPECT_EQ(attr(30, 13), light_cyan);
    EXPECT_EQ(text(23, 14, 36), "PRESS  <ENTER> TO START SELECTION(S)");
    EXPECT_EQ(attr(30, 14), yellow);
    EXPECT_EQ(text(28, 16, 26), "PRESS  'Q' TO QUIT TO MENU");
    EXPECT_EQ(attr(35, 16), yellow);
    EXPECT_EQ(text(31, 10, 20), "NUMBER OF PLAYS :  5");
    EXPECT_EQ(attr(31, 10), light_blue);
    EXPECT_EQ(caller().cursor_x(), 50);
    EXPECT_EQ(caller().cursor_y(), 10);
}

TEST_F(GameScreenTest, PlayCountKeysKeepTheCountBetweenOneAndTwentyFive) {
    struct Case {
        std::string keys;
        int16_t result;
        std::string field;  // columns 49 and 50 of row 10 at the end
        int redraws;        // how often the count was written again
    };
    const Case cases[] = {
        {"\r", 5, " 5", 0},
        {"+\r", 6, " 6", 1},
        {"=====\r", 10, "10", 5},
        {"++++++++++++++++++++\r", 25, "25", 20},
        {"+++++++++++++++++++++++\r", 25, "25", 20},  // "+" at 25 changes and draws nothing
        {"----\r", 1, " 1", 4},
        {"--___-\r", 1, " 1", 4},  // "-" at 1 changes and draws nothing
        {"+++Q", 0, " 8", 3},      // Q quits even after a change
        {"q", 0, " 5", 0},
        {"x7 \x1b+\n", 6, " 6", 1},  // other keys are ignored; LF ends like Enter
    };
    for (const Case& c : cases) {
        std::size_t before = capture.bytes().size();
        key_at(100, c.keys);
        EXPECT_EQ(ask_play_count(lotto, "@X02"), c.result) << c.keys;
        EXPECT_EQ(text(49, 10, 2), c.field) << c.keys;
        std::string sent = capture.bytes().substr(before);
        int redraws = 0;
        for (std::size_t at = sent.find("\x1b[10;49f"); at != std::string::npos; at = sent.find("\x1b[10;49f", at + 1))
            ++redraws;
        EXPECT_EQ(redraws, c.redraws) << c.keys;
    }
}

TEST_F(GameScreenTest, PlayCountPromptGivesUpAfterTwoMinutesOrWhenTheCallEnds) {
    uint64_t start = m.now_ms();
    EXPECT_EQ(ask_play_count(play4, "@X0C"), 0);
    uint64_t waited = m.now_ms() - start;
    EXPECT_GE(waited, 120000u);
    EXPECT_LT(waited, 121000u);

    // A key after 119 seconds starts the two minutes again.
    start = m.now_ms();
    key_at(119000, "+");
    EXPECT_EQ(ask_play_count(play4, "@X0C"), 0);
    EXPECT_GE(m.now_ms() - start, 239000u);

    carrier_state().drop_caller = true;
    start = m.now_ms();
    EXPECT_EQ(ask_play_count(play4, "@X0C"), 0);
    EXPECT_LT(m.now_ms() - start, 1000u);
}

// Where play p of a batch appears: card (p - 1) div 5 + 1, line (p - 1)
// mod 5 + 1 of it, the cards zig-zagging top left, bottom left, top
// middle, bottom right, top right.
struct Place {
    int column, row;
};
Place place_of(GameKind kind, int p) {
    const int columns[4][5] = {{3, 18, 33, 48, 63}, {4, 19, 34, 49, 64}, {7, 22, 37, 52, 67}, {8, 23, 38, 53, 68}};
    const int first_rows[5] = {6, 16, 6, 16, 6};
    int card = (p - 1) / 5;
    return {columns[kind][card], first_rows[card] + (p - 1) % 5};
}

// The text a card shows for a play, made here from its numbers.
std::string card_text(GameKind kind, const Play& play) {
    int n = kind == lotto ? 6 : kind == fantasy5 ? 5 : kind == play4 ? 4 : 3;
    std::string s;
    bool two_digits = kind == lotto || kind == fantasy5;
    for (int i = 1; i <= n; ++i) {
        int v = play.slot[i];
        if (two_digits && v < 10) s += '0';
        s += std::to_string(v);
        if (i < n) s += '-';
    }
    return s;
}

TEST_F(GameScreenTest, ALottoPickOfTwentyFiveFillsAllFiveCardsInZigZagOrder) {
    seed_random(99);
    PlayBatch batch;
    fill_batch(lotto, 25, batch);
    key_at(100, "\r");
    show_cards(lotto, batch, "@X02");
    for (int p = 1; p <= 25; ++p) {
        Place at = place_of(lotto, p);
        std::string expected = card_text(lotto, batch.plays[p]);
        ASSERT_EQ(expected.size(), 17u);
        EXPECT_EQ(text(at.column, at.row, 17), expected) << "play " << p << "\n" << caller().dump();
        EXPECT_EQ(attr(at.column, at.row), light_cyan);
    }
    // Labels and titles
    const Place labels[5] = {{8, 12}, {23, 22}, {38, 12}, {53, 22}, {68, 12}};
    for (int card = 1; card <= 5; ++card) {
        Place l = labels[card - 1];
        EXPECT_EQ(text(l.column, l.row, 6), "CARD " + std::to_string(card));
        EXPECT_EQ(attr(l.column, l.row), white);
        EXPECT_EQ(attr(l.column + 5, l.row), light_red);
    }
    const Place titles[5] = {{8, 4}, {38, 4}, {68, 4}, {23, 14}, {53, 14}};
    for (const Place& t : titles) {
        EXPECT_EQ(text(t.column, t.row, 5), "LOTTO");
        EXPECT_EQ(attr(t.column, t.row), green);
    }
    EXPECT_EQ(text(7, 23, 68), "PRESS <ENTER> FOR MAIN MENU ... PRESS <PRINT SCREEN> FOR A HARD COPY");
    EXPECT_EQ(attr(7, 23), light_blue);
    EXPECT_EQ(attr(13, 23), green);
    EXPECT_EQ(attr(44, 23), light_blue);
    EXPECT_EQ(attr(45, 23), green);
}

TEST_F(GameScreenTest, EachGameShowsItsPlaysInItsOwnFormatAndColumns) {
    struct Case {
        GameKind kind;
        Play play;
        std::string shown, title;
        int title_column;
    };
    const Case cases[] = {
        {lotto, {{0, 3, 11, 17, 24, 38, 49}}, "03-11-17-24-38-49", "LOTTO", 8},
        {fantasy5, {{0, 2, 9, 14, 20, 26, 0}}, "02-09-14-20-26", "FANTASY 5", 6},
        {play4, {{0, 0, 7, 7, 3, 0, 0}}, "0-7-7-3", "PLAY4", 8},
        {cash3, {{0, 5, 0, 9, 0, 0, 0}}, "5-0-9", "CA$H 3", 8},
    };
    for (const Case& c : cases) {
        PlayBatch batch;
        batch.count = 6;
        for (int p = 1; p <= 6; ++p) batch.plays[p] = c.play;
        batch.plays[6].slot[1] = c.kind == lotto || c.kind == fantasy5 ? 1 : 8;
        key_at(100, "\r");
        show_cards(c.kind, batch, "@X0F");
        Place first = place_of(c.kind, 1);
        EXPECT_EQ(text(first.column, first.row, int(c.shown.size())), c.shown);
        EXPECT_EQ(text(first.column - 1, first.row, 1), " ");
        // Play 6 is the first line of card 2 (bottom left), not of card 3.
        Place sixth = place_of(c.kind, 6);
        EXPECT_EQ(sixth.row, 16);
        EXPECT_EQ(text(sixth.column, sixth.row, int(c.shown.size())), card_text(c.kind, batch.plays[6]));
        EXPECT_EQ(text(31, 6, 19), "\xB3" + std::string(18, ' ')) << "card 3 holds no play";
        EXPECT_EQ(text(c.title_column, 4, int(c.title.size())), c.title);
        EXPECT_EQ(text(c.title_column + 30, 4, int(c.title.size())), c.title);
        EXPECT_EQ(text(c.title_column + 15, 14, int(c.title.size())), c.title);
    }
}

TEST_F(GameScreenTest, ACardFrameIsDrawnInBoxCharactersWithItsTitleSeparator) {
    std::size_t before = capture.bytes().size();
    draw_card_box(46, 13, 65, 21, "@X0E");
    EXPECT_EQ(capture.bytes().substr(before, 9), "\x1b[0;1;33m");
    const std::string top = "\xD5" + std::string(18, '\xCD') + "\xB8";
    const std::string side = "\xB3" + std::string(18, ' ') + "\xB3";
    const std::string separator = "\xC3" + std::string(18, '\xC4') + "\xB4";
    const std::string bottom = "\xD4" + std::string(18, '\xCD') + "\xBE";
    const std::string rows[9] = {top, side, separator, side, side, side, side, side, bottom};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(text(46, 13 + i, 20), rows[i]) << "row " << 13 + i;
        EXPECT_EQ(attr(46, 13 + i), yellow);
    }
    EXPECT_EQ(text(45, 13, 1), " ");
    EXPECT_EQ(text(66, 13, 1), " ");
}

TEST_F(GameScreenTest, TheCardScreenWaitsForEnterIgnoringKeysTypedAhead) {
    PlayBatch batch;
    m.push_keys("\r\r");  // typed while the cards were drawn
    uint64_t start = m.now_ms();
    key_at(2000, "x");
    key_at(3000, "\n");
    show_cards(cash3, batch, "@X02");
    EXPECT_GE(m.now_ms() - start, 3000u);
    EXPECT_LT(m.now_ms() - start, 4000u);

    // Fifteen minutes without a key end it; a key starts them again.
    start = m.now_ms();
    key_at(899000, "y");
    show_cards(cash3, batch, "@X02");
    EXPECT_GE(m.now_ms() - start, 899000u + 900000u);
    EXPECT_LT(m.now_ms() - start, 899000u + 901000u);
}

TEST_F(GameScreenTest, PlayGameDrawsNothingWhenTheCallerQuits) {
    PlayBatch batch;
    key_at(100, "++Q");
    std::size_t before = capture.bytes().size();
    play_game(fantasy5, batch, "@X0F");
    EXPECT_EQ(batch.count, 0);
    EXPECT_EQ(capture.bytes().find("CARD", before), std::string::npos);

    key_at(100, "\r");
    key_at(200, "\r");
    play_game(fantasy5, batch, "@X0F");
    EXPECT_EQ(batch.count, 5);
    EXPECT_EQ(text(4, 6, 14), card_text(fantasy5, batch.plays[1]));
}

TEST_F(GameScreenTest, TheReturnMessageIsCentredOrTakesTwoRowsWhenTooWide) {
    struct Case {
        const char* what;
        std::string name;  // the board's name as shown, after its colour code
        int row;
        int first_column;       // of "Returning you to..."
        bool two_rows;
        int name_column;  // on the second row
    };
    const std::string sixty(60, 'N'), sixty_one(61, 'N'), seventy_six(76, 'N');
    const Case cases[] = {
        {"a short name", "The Number Cruncher BBS", 12, (80 - 43) / 2 + 1, false, 0},
        {"an empty name", "", 13, 31, false, 0},
        {"visible width exactly 80", sixty, 12, 1, false, 0},
        {"visible width 81", sixty_one, 12, 31, true, (80 - 65 + 4) / 2 + 1},
        {"the longest name", seventy_six, 13, 31, true, 3},
    };
    for (const Case& c : cases) {
        clear_screen();
        game_state().board_name = "@X0C" + c.name;
        show_return_message(c.row);
        CallerScreen& s = caller();
        if (!c.two_rows) {
            std::string line = "Returning you to... " + c.name;
            EXPECT_EQ(s.text(c.first_column, c.row, int(line.size())), line) << c.what << "\n" << s.dump();
            if (c.first_column > 1) {
                EXPECT_EQ(s.text(c.first_column - 1, c.row, 1), " ") << c.what;
            }
            EXPECT_EQ(s.cell(c.first_column, c.row).attr, yellow) << c.what;
            if (!c.name.empty()) {
                EXPECT_EQ(s.cell(c.first_column + 20, c.row).attr, light_red) << c.what;
            }
        } else {
            EXPECT_EQ(s.text(31, c.row, 21), "Returning you to.... ") << c.what << "\n" << s.dump();
            EXPECT_EQ(s.text(c.name_column, c.row + 1, int(c.name.size())), c.name) << c.what << "\n" << s.dump();
            EXPECT_EQ(s.text(c.name_column - 1, c.row + 1, 1), " ") << c.what;
        }
    }
}

TEST_F(GameScreenTest, MenuKeysSetAPendingChoiceThatEnterTakes) {
    m.write_file("DRAWPICK.SCR", "\x1b[2J");
    struct Case {
        std::string keys;
        char choice;
    };
    const Case cases[] = {
        {"35\r", '5'},
        {"\r\r7xQ0 1\n", '1'},  // Enter alone, 7, letters, 0 and blanks change nothing
        {"6\r", '6'},
    };
    for (const Case& c : cases) {
        key_at(100, c.keys);
        EXPECT_EQ(run_menu(), c.choice) << c.keys;
        EXPECT_EQ(text(48, 16, 1), std::string(1, c.choice));
        EXPECT_EQ(attr(48, 16), white) << "the echo is in the credits line's colour";
        EXPECT_EQ(caller().cursor_x(), 48);
        EXPECT_EQ(caller().cursor_y(), 16);
    }
}

TEST_F(GameScreenTest, IgnoredMenuKeysLeaveTheCursorAtTheChoice) {
    m.write_file("DRAWPICK.SCR", "\x1b[2J");
    key_at(100, "7x");
    m.at(1000, [this] {
        EXPECT_EQ(text(48, 16, 1), " ");
        EXPECT_EQ(caller().cursor_x(), 48);
        EXPECT_EQ(caller().cursor_y(), 16);
        m.push_keys("2\r");
    });
    EXPECT_EQ(run_menu(), '2');
}

TEST_F(GameScreenTest, TheMenuCountsTwoMinutesWithoutAKeyAsLeaving) {
    m.write_file("DRAWPICK.SCR", "\x1b[2J");
    uint64_t start = m.now_ms();
    key_at(45000, "4");  // a digit without Enter; the two minutes start again
    EXPECT_EQ(run_menu(), '6');
    EXPECT_GE(m.now_ms() - start, 165000u);
    EXPECT_LT(m.now_ms() - start, 166000u);
}

// A redraw the sysop console asks for after writing on the caller's screen
// is no key and no idle wait: the menu's two minutes are neither ended nor
// started again by it.
TEST_F(GameScreenTest, ARedrawRequestIsNoKeyAtTheMenu) {
    m.write_file("DRAWPICK.SCR", "\x1b[2J");
    uint64_t start = m.now_ms();
    for (uint32_t at : {10000u, 35000u, 61000u, 95000u, 119000u}) m.at(at, [] { request_redraw(); });
    EXPECT_EQ(run_menu(), '6');
    EXPECT_GE(m.now_ms() - start, 120000u);
    EXPECT_LT(m.now_ms() - start, 121000u);
    EXPECT_LT(output().line_count, 2000);
}

TEST_F(GameScreenTest, TheAboutScreenShowsItsLinesAndEndsOnAnyKeyOrAfterThreeMinutes) {
    uint64_t start = m.now_ms();
    show_about("@X0B");
    EXPECT_GE(m.now_ms() - start, 180000u);
    EXPECT_LT(m.now_ms() - start, 181000u);
    EXPECT_EQ(text(27, 22, 27), "<Press any key to continue>");
    EXPECT_EQ(attr(27, 22), 0x8F);
    EXPECT_EQ(attr(28, 22), white);
    EXPECT_EQ(text(1, 2, 5), "     ");
    EXPECT_EQ(attr(6, 2), light_cyan);
    EXPECT_EQ(text(1, 13, 12), "DISCLAIMER: ");
    for (int row = 14; row <= 18; ++row) EXPECT_EQ(text(1, row, 13).substr(0, 12), std::string(12, ' ')) << row;
    EXPECT_NE(text(13, 14, 1), " ");
    EXPECT_EQ(text(1, 11, 11), "       As: ");
    EXPECT_EQ(attr(12, 11), light_red);
    EXPECT_EQ(attr(8, 9), green);
    for (int row = 5; row <= 7; ++row) EXPECT_EQ(text(1, row, 7), "       ") << row;
    EXPECT_NE(text(1, 4, 1), " ");
    // The door reads the drop files of today's boards itself.
    EXPECT_EQ(text(8, 6, 63), "reads the board's own drop file itself: PCBOARD.SYS, DOOR32.SYS");
    EXPECT_EQ(text(8, 7, 27), "DOOR.SYS or DORINFOn.DEF.  ");

    start = m.now_ms();
    key_at(5000, "z");
    show_about("@X0B");
    EXPECT_GE(m.now_ms() - start, 5000u);
    EXPECT_LT(m.now_ms() - start, 6000u);
}

// A caller's Ctrl-K leaves the output aborted; a wait that returns it must
// take the abort as seen, or every later wait would return Ctrl-K at once.
TEST_F(GameScreenTest, AGameKeyWaitAcknowledgesAnAbortedOutput) {
    // An abort already shown (or a redraw asked): the screen is to be drawn
    // again, at once, and the keys after it are read again.
    output().line_count = 2000;
    m.push_key(11);
    uint64_t start = m.now_ms();
    EXPECT_EQ(read_game_key(1000), no_key);
    EXPECT_EQ(m.now_ms(), start);
    EXPECT_TRUE(take_redraw());
    EXPECT_FALSE(take_redraw());
    EXPECT_LT(output().line_count, 2000);
    EXPECT_EQ(read_game_key(1000), 11);
    m.push_key('5');
    EXPECT_EQ(read_game_key(1000), '5');
}

// ---- the games a sysop lists in DRAWPICK.GAM

// A listed game from its line, as the door reads it.
ListedGame listed(const char* line) {
    ListedGame game;
    GameListError error;
    EXPECT_TRUE(parse_game_line(line, game, error)) << line;
    return game;
}

// A batch of plays made here, each from its numbers.
ListedBatch batch_of(const std::vector<std::vector<uint8_t>>& plays, int main_count) {
    ListedBatch batch;
    for (const std::vector<uint8_t>& p : plays) {
        ListedPlay& play = batch.plays[batch.count++];
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (int(i) < main_count)
                play.main[i] = p[i];
            else
                play.bonus[i - std::size_t(main_count)] = p[i];
        }
    }
    return batch;
}

TEST(ListedPlayText, MainNumbersThenTheBonusNumbersSetApart) {
    struct Case {
        const char* line;
        std::vector<uint8_t> numbers;
        std::string shown;
    };
    const Case cases[] = {
        {"POWERBALL,5,1,69,+,1,1,26", {5, 12, 33, 41, 60, 7}, "05-12-33-41-60 + 07"},
        {"EUROMILLIONS,5,1,50,+,2,1,12", {1, 2, 3, 40, 50, 3, 11}, "01-02-03-40-50 + 03-11"},
        {"LOTTO 6/49,6,1,49", {3, 11, 17, 24, 38, 49}, "03-11-17-24-38-49"},
        {"PICK 3,3,0,9,DIGITS", {3, 0, 3}, "3-0-3"},
        {"WILD PICK,4,0,9,+,1,0,9,DIGITS", {9, 0, 0, 1, 5}, "9-0-0-1 + 5"},
        {"NINE,3,1,9,+,1,1,20", {1, 4, 7, 9}, "1-4-7 + 09"},
    };
    for (const Case& c : cases) {
        ListedGame g = listed(c.line);
        ListedBatch b = batch_of({c.numbers}, g.count);
        EXPECT_EQ(listed_play_text(g, b.plays[0]).str(), c.shown) << c.line;
        EXPECT_EQ(listed_play_width(g), int(c.shown.size())) << c.line;
    }
}

// Nine games fill rows 9 to 17 with the about screen and the exit under
// them, keyed A and B; a long name moves the items left, the choice's
// prompt stands two rows under the last item.
TEST_F(GameScreenTest, TheListedMenuShowsNineGamesAndKeysTheLastItemsWithLetters) {
    m.write_file("DRAWPICK.SCR", "\x1b[2J");
    GameList list;
    const char* lines[9] = {"POWERBALL,5,1,69,+,1,1,26", "EUROMILLIONS,5,1,50,+,2,1,12", "LOTTO 6/49,6,1,49",
                            "PICK 3,3,0,9,DIGITS", "MEGA MILLIONS,5,1,70,+,1,1,25", "LOTTO MAX,7,1,50",
                            "SUPERLOTTO PLUS 18,5,1,47,+,1,1,27", "THUNDERBALL,5,1,39,+,1,1,14",
                            "PICK 4,4,0,9,DIGITS"};
    for (const char* line : lines) list.games[list.count++] = listed(line);
    struct Case {
        std::string keys;
        char choice;
    };
    const Case cases[] = {{"a\r", 'A'}, {"C0\rb\n", 'B'}, {"9\r", '9'}};
    for (const Case& c : cases) {
        key_at(100, c.keys);
        EXPECT_EQ(run_listed_menu(list), c.choice) << c.keys;
        EXPECT_EQ(text(48, 21, 1), std::string(1, c.choice)) << c.keys;
        EXPECT_EQ(caller().cursor_x(), 48);
        EXPECT_EQ(caller().cursor_y(), 21);
    }
    // The widest item, "7. PICK SUPERLOTTO PLUS 18 NUMBERS", is 34 wide: the
    // column moves from 28 to 23, and the item ends at column 56.
    const std::string items[11] = {
        "1. PICK POWERBALL NUMBERS", "2. PICK EUROMILLIONS NUMBERS", "3. PICK LOTTO 6/49 NUMBERS",
        "4. PICK 3 NUMBERS", "5. PICK MEGA MILLIONS NUMBERS", "6. PICK LOTTO MAX NUMBERS",
        "7. PICK SUPERLOTTO PLUS 18 NUMBERS", "8. PICK THUNDERBALL NUMBERS", "9. PICK 4 NUMBERS",
        "A. ABOUT... DISCLAIMER", "B. EXIT LOTTERY PROGRAM"};
    const uint8_t colours[3] = {green, white, light_red};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(text(23, 9 + i, int(items[i].size())), items[i]) << caller().dump();
        EXPECT_EQ(attr(23, 9 + i), colours[i % 3]) << items[i];
        EXPECT_EQ(text(22, 9 + i, 1), " ");
    }
    EXPECT_EQ(text(36, 7, 10), "MENU ITEMS");
    EXPECT_EQ(text(33, 21, 15), "ENTER CHOICE : ");
    EXPECT_EQ(text(21, 22, 12), "Written by: ");
}

// With four games the listed menu takes the classic places: items at
// column 28 of rows 9 to 14, the about screen on 5 and the exit on 6.
TEST_F(GameScreenTest, TheListedMenuOfFourGamesStandsWhereTheClassicOneDoes) {
    m.write_file("DRAWPICK.SCR", "\x1b[2J");
    GameList list;
    for (const char* line : {"POWERBALL,5,1,69,+,1,1,26", "LOTTO,6,1,49", "PICK 3,3,0,9,DIGITS", "KENO,6,1,80"})
        list.games[list.count++] = listed(line);
    key_at(100, "7A5\r");
    EXPECT_EQ(run_listed_menu(list), '5');
    EXPECT_EQ(text(28, 9, 25), "1. PICK POWERBALL NUMBERS");
    EXPECT_EQ(text(28, 13, 22), "5. ABOUT... DISCLAIMER");
    EXPECT_EQ(text(28, 14, 23), "6. EXIT LOTTERY PROGRAM");
    EXPECT_EQ(attr(28, 14), light_red);
    EXPECT_EQ(text(33, 16, 15), "ENTER CHOICE : ");
    EXPECT_EQ(text(48, 16, 1), "5");

    // Two minutes without a key leave by the exit's key.
    EXPECT_EQ(run_listed_menu(list), '6');
}

TEST_F(GameScreenTest, TheListedPromptCentresItsTitleAndCountsAsTheClassicOne) {
    ListedGame g = listed("POWERBALL,5,1,69,+,1,1,26");
    key_at(100, "+++-\r");
    EXPECT_EQ(ask_listed_play_count(g, "@X0F"), 7);
    EXPECT_EQ(text(30, 8, 22), "PICK POWERBALL NUMBERS");
    EXPECT_EQ(attr(30, 8), white);
    EXPECT_EQ(text(31, 10, 20), "NUMBER OF PLAYS :  7");
    ListedGame pick3 = listed("PICK 3,3,0,9,DIGITS");
    key_at(100, "q");
    EXPECT_EQ(ask_listed_play_count(pick3, "@X02"), 0);
    EXPECT_EQ(text(34, 8, 14), "PICK 3 NUMBERS") << caller().dump();
}

// Narrow plays go on titled cards like the classic ones, as many as the
// plays need: six Powerball plays take card 1 (top left) and card 2
// (bottom left); no frame stands where card 3 would.
TEST_F(GameScreenTest, SixPowerballPlaysTakeTwoTitledCards) {
    ListedGame g = listed("POWERBALL,5,1,69,+,1,1,26");
    seed_random(3);
    ListedBatch batch;
    fill_listed_batch(g, 6, batch);
    key_at(100, "\r");
    show_listed_cards(g, batch, "@X02");
    // Cards 23 wide; card 1 at column 1, card 2 at 15, card 3 would be at 29.
    const std::string top = "\xD5" + std::string(21, '\xCD') + "\xB8";
    EXPECT_EQ(text(1, 3, 23), top) << caller().dump();
    EXPECT_EQ(text(15, 13, 23), top);
    EXPECT_EQ(text(29, 3, 23), std::string(23, ' ')) << "no third card";
    EXPECT_EQ(text(8, 4, 9), "POWERBALL");
    EXPECT_EQ(attr(8, 4), green);
    EXPECT_EQ(text(22, 14, 9), "POWERBALL");
    EXPECT_EQ(text(9, 12, 6), "CARD 1");
    EXPECT_EQ(text(23, 22, 6), "CARD 2");
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(text(3, 6 + p, 19), listed_play_text(g, batch.plays[p]).str()) << caller().dump();
        EXPECT_EQ(attr(3, 6 + p), light_cyan);
    }
    EXPECT_EQ(text(17, 16, 19), listed_play_text(g, batch.plays[5]).str());
    EXPECT_EQ(text(17, 17, 19), std::string(19, ' '));
    EXPECT_EQ(text(7, 23, 68), "PRESS <ENTER> FOR MAIN MENU ... PRESS <PRINT SCREEN> FOR A HARD COPY");
}

// Wider plays go on cards two a row, three rows, the card's number in the
// top edge and the game's name in the bottom one: 25 plays take 5 cards.
TEST_F(GameScreenTest, TwentyFiveWidePlaysTakeFiveCardsTwoARow) {
    ListedGame g = listed("OZ POWERBALL,7,1,35,+,1,1,20");
    ASSERT_EQ(listed_play_width(g), 25);
    seed_random(4);
    ListedBatch batch;
    fill_listed_batch(g, 25, batch);
    key_at(100, "\r");
    show_listed_cards(g, batch, "@X0F");
    struct Place {
        int x, y;
    };
    const Place cards_at[5] = {{7, 1}, {46, 1}, {7, 8}, {46, 8}, {7, 15}};
    for (int c = 0; c < 5; ++c) {
        Place at = cards_at[c];
        std::string label = " CARD " + std::to_string(c + 1) + " ";
        EXPECT_EQ(text(at.x, at.y, 11), "\xD5\xCD" + label + "\xCD") << caller().dump();
        EXPECT_EQ(text(at.x + 28, at.y, 1), "\xB8");
        EXPECT_EQ(text(at.x, at.y + 6, 22), "\xD4" + std::string(6, '\xCD') + " OZ POWERBALL " + "\xCD") << caller().dump();
        EXPECT_EQ(attr(at.x + 8, at.y + 6), white);
        for (int line = 0; line < 5; ++line) {
            int p = c * 5 + line;
            EXPECT_EQ(text(at.x, at.y + 1 + line, 29),
                      "\xB3 " + listed_play_text(g, batch.plays[p]).str() + " \xB3")
                << "play " << p + 1 << "\n" << caller().dump();
        }
    }
    EXPECT_EQ(text(46, 15, 29), std::string(29, ' ')) << "no sixth card";
    EXPECT_EQ(text(1, 22, 80), std::string(80, ' '));
}

// Plays of a digits game in the order drawn, on one card for five plays.
TEST_F(GameScreenTest, ADigitsGamesPlaysStandAsDrawnOnTheirCard) {
    ListedGame g = listed("PICK 3,3,0,9,DIGITS");
    ListedBatch batch = batch_of({{3, 0, 3}, {9, 1, 0}, {0, 0, 7}}, 3);
    key_at(100, "\r");
    show_listed_cards(g, batch, "@X02");
    EXPECT_EQ(text(8, 6, 5), "3-0-3") << caller().dump();
    EXPECT_EQ(text(8, 7, 5), "9-1-0");
    EXPECT_EQ(text(8, 8, 5), "0-0-7");
    EXPECT_EQ(text(8, 4, 6), "PICK 3");
    EXPECT_EQ(text(16, 13, 20), std::string(20, ' ')) << "one card for three plays";
}

}  // namespace
