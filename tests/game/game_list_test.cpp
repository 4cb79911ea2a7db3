// DRAWPICK.GAM: the game lines a sysop writes, good and bad, the file as
// the door reads it (comments, line ends, the number of games, a file that
// is not there), the rule each game's picks keep, and the fault's line for
// the error screen and the caller log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/cards.h"
#include "game/game.h"
#include "game/game_list.h"
#include "platform/sim.h"
#include "runtime/dos_files.h"
#include "runtime/local_screen.h"
#include "support/scripted_call.h"

namespace {

using platform::sim::Machine;

// A game as a line of text, for failure messages and comparisons.
std::string describe(const ListedGame& g) {
    // Gives a game in one fixed form, so two spellings of the same game compare equal: "\tMEGA
    // BALL\t,5,01,070,+,1,1,25" comes back as "MEGA BALL,5,1,70,+,1,1,25". The rule and
    // most_shared are left out; a test further down compares those.
    std::string s = g.name.str() + "," + std::to_string(g.count) + "," + std::to_string(g.lowest) + "," +
                    std::to_string(g.highest);
    // A bonus_count of 0 stands for a game without bonus numbers, so the bonus range is written
    // only when there is one.
    if (g.bonus_count)
        s += ",+," + std::to_string(g.bonus_count) + "," + std::to_string(g.bonus_lowest) + "," +
             std::to_string(g.bonus_highest);
    if (g.digits) s += ",DIGITS";
    return s;
}

TEST(GameLine, GoodLinesGiveTheirGames) {
    struct Case {
        const char* line;
        std::string game;  // as describe() writes it
    };
    // Several rows sit on a limit: a name of 18 characters (19 are refused below), a highest
    // number of 99 (100 is refused), and a count of 10 (11 is refused). Ten of twelve numbers
    // still give 66 different plays, well over the 25 a game must have.
    const Case cases[] = {
        {"POWERBALL,5,1,69,+,1,1,26", "POWERBALL,5,1,69,+,1,1,26"},
        {"EUROMILLIONS,5,1,50,+,2,1,12", "EUROMILLIONS,5,1,50,+,2,1,12"},
        {"LOTTO 6/49,6,1,49", "LOTTO 6/49,6,1,49"},
        {"PICK 3,3,0,9,DIGITS", "PICK 3,3,0,9,DIGITS"},
        {"  Pick 4 , 4 , 0 , 9 , digits  ", "Pick 4,4,0,9,DIGITS"},  // blanks around fields, any case
        {"\tMEGA BALL\t,5,01,070,+,1,1,25", "MEGA BALL,5,1,70,+,1,1,25"},
        {"WILD PICK,4,0,9,+,1,0,9,DIGITS", "WILD PICK,4,0,9,+,1,0,9,DIGITS"},
        {"EIGHTEEN CHARS LON,6,1,49", "EIGHTEEN CHARS LON,6,1,49"},
        {"TEN OF TWELVE,10,1,12", "TEN OF TWELVE,10,1,12"},
        {"TOP,3,90,99", "TOP,3,90,99"},
        {"$NAME$ @X0C,6,1,49", "$NAME$ @X0C,6,1,49"},  // shown as written, never expanded
    };
    for (const Case& c : cases) {
        // Both are made anew for each row, so nothing a former line left behind can make this one
        // pass.
        ListedGame game;
        GameListError error;
        // An ASSERT, since after a refusal there is no game worth describing; the fault goes into
        // the message instead.
        ASSERT_TRUE(parse_game_line(c.line, game, error))
            << c.line << ": " << game_fault_line(error).str() << " (" << error.text.str() << ")";
        EXPECT_EQ(describe(game), c.game) << c.line;
    }
}

// Fields are counted from 1 as they stand between commas. The number and the field are compared
// separately because one field can stand in two places: the keyword is field 5 after HIGHEST, but
// field 9 after the bonus numbers.
TEST(GameLine, EachBadLineNamesItsFieldAndFault) {
    struct Case {
        const char* line;
        int field_number;
        GameField field;
        GameFault fault;
        const char* text;  // the field's text as the error keeps it
    };
    // The first fault from the left is the one reported: the row with thirteen fields is refused
    // for the "4" in field 5, not for its length. Faults of form come before the count of plays,
    // so "COIN,3,0,1,DIGITS," is blamed for its extra field although it has only 8 plays. Too few
    // plays are blamed on HIGHEST: 1 of 24 gives 24, ten of ten gives 1, four binary digits give
    // 16, and 4 main by 6 bonus numbers give 24. A number too large for an integer must be out of
    // bounds, not wrapped into range.
    const Case cases[] = {
        {"", 1, GameField::name, GameFault::missing, ""},
        {",5,1,69", 1, GameField::name, GameFault::missing, ""},
        {"NINETEEN CHARACTERS,5,1,69", 1, GameField::name, GameFault::name_too_long, "NINETEEN CHARACTERS"},
        {"BELL\x07,5,1,69", 1, GameField::name, GameFault::control_character, "BELL?"},
        {"ESC\x1b[2J,5,1,69", 1, GameField::name, GameFault::control_character, "ESC?[2J"},
        {"MEGA\tBALL,5,1,70", 1, GameField::name, GameFault::control_character, "MEGA?BALL"},
        {"POWERBALL", 2, GameField::count, GameFault::missing, ""},
        {"POWERBALL,5", 3, GameField::lowest, GameFault::missing, ""},
        {"POWERBALL,5,1", 4, GameField::highest, GameFault::missing, ""},
        {"POWERBALL,5,1,", 4, GameField::highest, GameFault::missing, ""},
        {"POWERBALL,five,1,69", 2, GameField::count, GameFault::not_a_number, "five"},
        {"POWERBALL,-5,1,69", 2, GameField::count, GameFault::not_a_number, "-5"},
        {"POWERBALL,5,1,6 9", 4, GameField::highest, GameFault::not_a_number, "6 9"},
        {"POWERBALL,5,1,0x45", 4, GameField::highest, GameFault::not_a_number, "0x45"},
        {"POWERBALL,0,1,69", 2, GameField::count, GameFault::out_of_bounds, "0"},
        {"POWERBALL,11,1,69", 2, GameField::count, GameFault::out_of_bounds, "11"},
        {"POWERBALL,5,1,100", 4, GameField::highest, GameFault::out_of_bounds, "100"},
        {"POWERBALL,5,1,99999999999999999999", 4, GameField::highest, GameFault::out_of_bounds,
         "99999999999999999999"},
        {"POWERBALL,5,69,1", 4, GameField::highest, GameFault::below_lowest, "1"},
        {"POWERBALL,5,1,69,*,1,1,26", 5, GameField::keyword, GameFault::not_a_keyword, "*"},
        {"POWERBALL,5,1,69,", 5, GameField::keyword, GameFault::not_a_keyword, ""},
        {"POWERBALL,5,1,69,+", 6, GameField::bonus_count, GameFault::missing, ""},
        {"POWERBALL,5,1,69,+,1,1", 8, GameField::bonus_highest, GameFault::missing, ""},
        {"POWERBALL,5,1,69,+,0,1,26", 6, GameField::bonus_count, GameFault::out_of_bounds, "0"},
        {"POWERBALL,5,1,69,+,5,1,26", 6, GameField::bonus_count, GameFault::out_of_bounds, "5"},
        {"POWERBALL,5,1,69,+,1,a,26", 7, GameField::bonus_lowest, GameFault::not_a_number, "a"},
        {"POWERBALL,5,1,69,+,1,26,1", 8, GameField::bonus_highest, GameFault::below_lowest, "1"},
        {"POWERBALL,5,1,69,+,1,1,26,X", 9, GameField::keyword, GameFault::not_a_keyword, "X"},
        {"PICK 3,3,0,9,DIGITS,7", 6, GameField::extra, GameFault::extra_field, "7"},
        {"PICK 3,3,0,9,DIGITS,DIGITS", 6, GameField::extra, GameFault::extra_field, "DIGITS"},
        {"A,1,2,3,4,5,6,7,8,9,10,11,12", 5, GameField::keyword, GameFault::not_a_keyword, "4"},
        // A count the range cannot hold, for a game without repeats (a
        // digits game may repeat, so the same count is good there).
        {"SEVEN OF SIX,7,1,6", 2, GameField::count, GameFault::more_than_range, "7"},
        {"TWO STARS,5,1,50,+,3,1,2", 6, GameField::bonus_count, GameFault::more_than_range, "3"},
        // Plays wider than a card.
        {"KENO,10,1,80,+,2,1,20", 6, GameField::bonus_count, GameFault::too_wide, "2"},
        // Fewer than 25 different plays.
        {"TINY,1,1,24", 4, GameField::highest, GameFault::too_few_plays, "24"},
        {"FULL DRUM,10,1,10", 4, GameField::highest, GameFault::too_few_plays, "10"},
        {"COIN,3,0,1,DIGITS,", 6, GameField::extra, GameFault::extra_field, ""},
        {"COIN,4,0,1,DIGITS", 4, GameField::highest, GameFault::too_few_plays, "1"},
        {"FOUR BY SIX,1,1,4,+,1,1,6", 4, GameField::highest, GameFault::too_few_plays, "4"},
    };
    for (const Case& c : cases) {
        ListedGame game;
        GameListError error;
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_FALSE(parse_game_line(c.line, game, error)) << c.line;
        EXPECT_EQ(int(error.fault), int(c.fault)) << c.line << ": " << game_fault_line(error).str();
        EXPECT_EQ(error.field_number, c.field_number) << c.line;
        EXPECT_EQ(int(error.field), int(c.field)) << c.line;
        // The expected text is cut to 20 characters before it is compared, so a row may give a
        // longer field whole.
        EXPECT_EQ(error.text.str(), std::string(c.text).substr(0, 20)) << c.line;
    }
}

TEST(GameLine, TheSmallestGamesThatStillGiveTwentyFivePlaysAreTaken) {
    // The other side of the limit of 25 plays: 1 of 25 gives exactly 25, five binary digits give
    // 2^5 = 32 where four give only 16, and 5 main by 5 bonus numbers give 25, so main and bonus
    // choices are multiplied. Two decimal digits give 100.
    for (const char* line : {"TINY,1,1,25", "COIN,5,0,1,DIGITS", "FIVE BY FIVE,1,1,5,+,1,1,5", "PICK 2,2,0,9,DIGITS"}) {
        ListedGame game;
        GameListError error;
        EXPECT_TRUE(parse_game_line(line, game, error)) << line << ": " << game_fault_line(error).str();
    }
}

TEST(GameLine, ALineLongerThanTwoHundredCharactersIsRefused) {
    ListedGame game;
    GameListError error;
    // The game takes 12 characters and the blanks 188, which makes 200. Blanks at the end are
    // dropped from the field but still count towards the length of the line, so one more makes 201
    // and is refused.
    std::string line = "LOTTO,6,1,49" + std::string(188, ' ');
    EXPECT_TRUE(parse_game_line(line, game, error)) << "200 characters are a line";
    line += ' ';
    EXPECT_FALSE(parse_game_line(line, game, error));
    EXPECT_EQ(int(error.fault), int(GameFault::line_too_long));
}

// The classic overlap rule where every pick can keep it, weaker ones
// where the range is too small for it.
TEST(GameLine, EachGameGetsTheStrongestRuleItsPicksCanAlwaysKeep) {
    struct Case {
        const char* line;
        PlayRule rule;
        int most_shared;
    };
    // With numbers to spare the limit is the count less two: 3 for five numbers, 4 for six. Three
    // of ten cannot keep a limit of 1: ten numbers make 45 pairs and each play uses up three, so
    // 15 plays at most. In COIN a play holding both 0 and 1 shares all five positions with any
    // other, so only the order of the digits can differ. FIVE BY FIVE has five main numbers for 25
    // plays, so main numbers must repeat and only whole plays differ.
    const Case cases[] = {
        {"POWERBALL,5,1,69,+,1,1,26", PlayRule::shares_few, 3},
        {"EUROMILLIONS,5,1,50,+,2,1,12", PlayRule::shares_few, 3},
        {"LOTTO 6/49,6,1,49", PlayRule::shares_few, 4},
        {"FANTASY 5,5,1,26", PlayRule::shares_few, 3},
        {"PICK 3,3,0,9,DIGITS", PlayRule::shares_few, 2},
        {"PICK 4,4,0,9,DIGITS", PlayRule::shares_few, 3},
        {"PICK 2,2,0,9,DIGITS", PlayRule::shares_few, 1},
        // Three of ten: sharing one number at most is more than 25 plays
        // can always keep; plays whose numbers differ in one are possible.
        {"THREE OF TEN,3,1,10", PlayRule::shares_few, 2},
        {"TWO OF TWELVE,2,1,12", PlayRule::shares_few, 1},
        {"PICK 6,6,0,9,DIGITS", PlayRule::main_differs, 0},
        {"TINY,1,1,25", PlayRule::shares_few, 0},
        {"FIVE BY FIVE,1,1,5,+,1,1,5", PlayRule::play_differs, 0},
        {"COIN,5,0,1,DIGITS", PlayRule::main_differs, 0},
    };
    for (const Case& c : cases) {
        ListedGame game;
        GameListError error;
        ASSERT_TRUE(parse_game_line(c.line, game, error)) << c.line;
        EXPECT_EQ(int(game.rule), int(c.rule)) << c.line;
        // The limit is compared only under shares_few; the 0 in the other rows just fills the
        // field.
        if (c.rule == PlayRule::shares_few) {
            EXPECT_EQ(game.most_shared, c.most_shared) << c.line;
        }
    }
}

// The door's state is global and outlives a test, while the machine is built anew for each one, so
// SetUp must reset the program and start its screen and file layers again before a test reads
// anything.
class GameListFile : public ::testing::Test {
protected:
    Machine m;
    void SetUp() override {
        reset_program_state();
        init_local_screen();
        init_file_layer();
        m.make_dir("C:\\DOOR");
        // read_game_list is given no path, so the folder that holds the game file is made the
        // current one.
        m.set_current_directory("C:\\DOOR");
    }
    // Replaces the whole file and reads it. The list and error belong to the caller and may still
    // hold the result of an earlier read; some tests use this to see that a new read clears them.
    GameListResult read(const std::string& bytes, GameList& list, GameListError& error) {
        m.write_file("C:\\DOOR\\DRAWPICK.GAM", bytes);
        return read_game_list(list, error);
    }
};

TEST_F(GameListFile, NoFileLeavesTheClassicGames) {
    GameList list;
    GameListError error;
    // The file is not written here, so this calls read_game_list itself. A missing file is a
    // result of its own and no fault: the error stays at none.
    EXPECT_EQ(read_game_list(list, error), GameListResult::absent);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(int(error.fault), int(GameFault::none));
}

TEST_F(GameListFile, CommentsAndBlankLinesAreSkippedWithEitherLineEnd) {
    GameList list;
    GameListError error;
    std::string file =
        "; the board's lotteries -- check the current rules of yours\r\n"
        "POWERBALL,5,1,69,+,1,1,26\r\n"
        "\r\n"
        "   ; a comment after blanks\n"
        "EUROMILLIONS,5,1,50,+,2,1,12\n"
        "   \t\n"
        "PICK 3,3,0,9,DIGITS";  // the last line without a line end
    // Both ASSERTs guard the indexing below, which would otherwise look at games that were not
    // read.
    ASSERT_EQ(read(file, list, error), GameListResult::ready) << game_fault_line(error).str();
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(describe(list.games[0]), "POWERBALL,5,1,69,+,1,1,26");
    EXPECT_EQ(describe(list.games[1]), "EUROMILLIONS,5,1,50,+,2,1,12");
    EXPECT_EQ(describe(list.games[2]), "PICK 3,3,0,9,DIGITS");
    // Seven lines were gone through, yet a good read leaves no line number in the error.
    EXPECT_EQ(error.line, 0);
}

TEST_F(GameListFile, TheDemoBoardsExampleGivesTheFourExampleGames) {
    GameList list;
    GameListError error;
    // The example is copied to the name the door reads. The expected games are written out here,
    // so a change to the demo file needs the same change below.
    ASSERT_EQ(read(test_support::source_file("demo/DOOR/DRAWPICK.GAM.example"), list, error), GameListResult::ready)
        << game_fault_line(error).str();
    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(describe(list.games[0]), "POWERBALL,5,1,69,+,1,1,26");
    EXPECT_EQ(describe(list.games[1]), "EUROMILLIONS,5,1,50,+,2,1,12");
    EXPECT_EQ(describe(list.games[2]), "LOTTO 6/49,6,1,49");
    EXPECT_EQ(describe(list.games[3]), "PICK 3,3,0,9,DIGITS");
}

TEST_F(GameListFile, ABadLineIsNamedByItsNumberCountingCommentsAndTheListStaysEmpty) {
    GameList list;
    GameListError error;
    std::string file = "; games\r\nPOWERBALL,5,1,69,+,1,1,26\r\n\r\nLOTTO 6/49,6,1,4X\r\nPICK 3,3,0,9,DIGITS\r\n";
    EXPECT_EQ(read(file, list, error), GameListResult::bad);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(error.line, 4);
    EXPECT_EQ(game_fault_line(error).str(), "line 4, HIGHEST: not a number");
}

TEST_F(GameListFile, NineGamesAreTheMostAndAFileWithoutAGameIsBad) {
    std::string nine;
    for (int i = 1; i <= 9; ++i) nine += "GAME " + std::to_string(i) + ",6,1,49\r\n";
    GameList list;
    GameListError error;
    EXPECT_EQ(read(nine, list, error), GameListResult::ready);
    EXPECT_EQ(list.count, 9);

    EXPECT_EQ(read(nine + "; a comment is no game\r\nGAME 10,6,1,49\r\n", list, error), GameListResult::bad);
    EXPECT_EQ(game_fault_line(error).str(), "line 11: more than 9 games");
    EXPECT_EQ(list.count, 0);

    // A file that is there but lists no game is bad, not absent, even at zero bytes. The fault
    // belongs to no single line, so its text names none.
    for (const char* empty : {"", "; nothing but a comment\r\n", "\r\n\r\n   \r\n"}) {
        EXPECT_EQ(read(empty, list, error), GameListResult::bad) << empty;
        EXPECT_EQ(game_fault_line(error).str(), "the file holds no game");
    }
}

TEST_F(GameListFile, AVeryLongLineIsRefusedAndALongCommentIsNot) {
    GameList list;
    GameListError error;
    std::string comment = ";" + std::string(400, '-') + "\r\n";
    EXPECT_EQ(read(comment + "LOTTO,6,1,49\r\n", list, error), GameListResult::ready);
    EXPECT_EQ(read(comment + "LOTTO,6,1,49" + std::string(400, ' ') + "\r\n", list, error), GameListResult::bad);
    EXPECT_EQ(game_fault_line(error).str(), "line 2: longer than 200 characters");
}

TEST_F(GameListFile, AReadOnlyFileIsReadAndAFolderOfThatNameIsBad) {
    GameList list;
    GameListError error;
    m.write_file("C:\\DOOR\\DRAWPICK.GAM", "LOTTO 6/49,6,1,49\r\n");
    // The permission is set on the host's own file behind the DOS path. With only reading allowed,
    // an open that also asked for writing could be refused.
    std::filesystem::permissions(m.host_path("C:\\DOOR\\DRAWPICK.GAM"), std::filesystem::perms::owner_read);
    EXPECT_EQ(read_game_list(list, error), GameListResult::ready);
    EXPECT_EQ(list.count, 1);

    // The file has to go first, as a folder cannot be made under a name still in use. The name
    // then exists but cannot be read as a file, which must give bad and not absent, and the game
    // read before must be gone from the list.
    std::filesystem::remove(m.host_path("C:\\DOOR\\DRAWPICK.GAM"));
    m.make_dir("C:\\DOOR\\DRAWPICK.GAM");
    EXPECT_EQ(read_game_list(list, error), GameListResult::bad);
    EXPECT_EQ(list.count, 0);
}

TEST(GameFaultLine, NamesTheFieldByNameOrPlace) {
    struct Case {
        GameListError error;
        const char* text;
    };
    const Case cases[] = {
        {{3, 2, GameField::count, GameFault::out_of_bounds, "11"}, "line 3, COUNT: not 1 to 10"},
        {{3, 6, GameField::bonus_count, GameFault::out_of_bounds, "9"}, "line 3, BONUS_COUNT: not 1 to 4"},
        {{7, 8, GameField::bonus_highest, GameFault::below_lowest, "1"}, "line 7, BONUS_HIGHEST: below BONUS_LOWEST"},
        {{1, 5, GameField::keyword, GameFault::not_a_keyword, "*"}, "line 1, field 5: neither + nor DIGITS"},
        {{1, 9, GameField::keyword, GameFault::not_a_keyword, "X"}, "line 1, field 9: not DIGITS"},
        {{2, 6, GameField::extra, GameFault::extra_field, "7"}, "line 2, field 6: one field too many"},
        {{0, 0, GameField::none, GameFault::unreadable, ""}, "the file cannot be read"},
    };
    for (const Case& c : cases) EXPECT_EQ(game_fault_line(c.error).str(), c.text);
}

}  // namespace
