// Whole local calls of the door's main program on the sim machine, with
// the demo board and the game's shipped files: the menu, picks, the
// time-outs, a caller without ANSI and the game-file errors.  The caller's
// screen is rebuilt from the bytes sent (libvterm) and compared with the
// local screen, which mirrors it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "board/records.h"
#include "game/game.h"
#include "platform/sim.h"
#include "serial/carrier.h"
#include "support/scripted_call.h"

namespace {

using platform::sim::Machine;
using test_support::ScreenImage;
using test_support::ScriptedCall;
using test_support::source_file;

constexpr uint8_t green = 0x02, light_blue = 0x09, light_red = 0x0C, yellow = 0x0E, white = 0x0F;

class CallTest : public ::testing::Test {
protected:
    Machine m;
    ScriptedCall call{m};

    void SetUp() override {
        if (!test_support::CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
        call.board_files(source_file("demo/PCB/PCBOARD.DAT"), source_file("demo/PCB/USERS"));
        call.game_files(source_file("demo/DOOR/DRAWPICK.CNF"), source_file("demo/DOOR/DRAWPICK.SCR"));
    }
    // The local screen's caller window (rows 1 to 23) shows what the caller sees.
    void expect_mirrored(const ScreenImage& caller, const ScreenImage& local) {
        for (int y = 1; y <= 23; ++y) {
            EXPECT_EQ(local.row(y), caller.row(y)) << "row " << y << "\n" << caller.dump() << local.dump();
            for (int x = 1; x <= 80; ++x)
                if (local.attr(x, y) != caller.attr(x, y)) {
                    ADD_FAILURE() << "colour differs at " << x << "," << y;
                    return;
                }
        }
    }
};

TEST_F(CallTest, TheMenuStandsOverItsBackgroundWithEveryItemInItsPlaceAndColour) {
    ScreenImage caller, local;
    int16_t idle_at_menu = 0;
    std::string bells_at_menu;
    call.capture(1000, caller, &local).then(0, [&] {
        idle_at_menu = board().config.idle_limit_minutes;
        bells_at_menu = std::string(board().pcb.page_bell, 2) + std::string(board().pcb.caller_alarm, 2);
    });
    call.type(500, "6\r");
    EXPECT_EQ(call.run(), 0);
    ASSERT_TRUE(caller.taken);

    struct Item {
        int column, row;
        std::string text;
        uint8_t colour;
    };
    const Item items[] = {
        {36, 7, "MENU ITEMS", light_blue},
        {28, 9, "1. PICK LOTTO NUMBERS", green},
        {28, 10, "2. PICK FANTASY 5 NUMBERS", white},
        {28, 11, "3. PICK PLAY4 NUMBERS", light_red},
        {28, 12, "4. PICK CA$H 3 NUMBERS", green},
        {28, 13, "5. ABOUT... DISCLAIMER", white},
        {28, 14, "6. EXIT LOTTERY PROGRAM", light_red},
        {33, 16, "ENTER CHOICE : ", light_blue},
        {21, 22, "Written by: ", yellow},
        {33, 22, "The DRAWPICK Team", white},
    };
    for (const Item& i : items) {
        EXPECT_EQ(caller.text(i.column, i.row, int(i.text.size())), i.text) << caller.dump();
        for (int x = i.column; x < i.column + int(i.text.size()); ++x)
            if (i.text[std::size_t(x - i.column)] != ' ') {
                EXPECT_EQ(caller.attr(x, i.row), i.colour) << i.text;
            }
    }
    // The background is the shipped screen: its frame is there.
    EXPECT_EQ(caller.text(2, 1, 1), "\xC9");
    EXPECT_EQ(caller.text(79, 23, 1), "\xBC");
    expect_mirrored(caller, local);

    // The game's own settings while it runs, the board's again at the end.
    EXPECT_EQ(idle_at_menu, 15);
    EXPECT_EQ(bells_at_menu, " 0 0");
    EXPECT_EQ(board().config.idle_limit_minutes, 5);
    EXPECT_EQ(std::string(board().pcb.page_bell, 2), "  ");
    EXPECT_EQ(std::string(board().pcb.caller_alarm, 2), "-1");
}

TEST_F(CallTest, APickOfTwentyFiveLottoPlaysThenANewPickStartsFromAnEmptyBatch) {
    ScreenImage cards, cards_local, second, menu_again;
    int16_t count_at_second_menu = -1;
    call.type(1000, "1").type(200, "\r");
    call.type(1000, std::string(20, '+')).type(200, "\r");
    call.capture(1000, cards, &cards_local);
    call.type(500, "\r").capture(1000, menu_again).then(0, [&] { count_at_second_menu = game_state().game_batch.count; });
    call.type(500, "4\r").type(1000, "----\r").capture(1000, second);
    call.type(500, "\r").type(1000, "6\r");
    EXPECT_EQ(call.run(), 0);
    ASSERT_TRUE(cards.taken && second.taken);

    // Play 6 heads card 2 (bottom left); play 25 ends card 5 (top right).
    EXPECT_EQ(cards.text(18, 16, 17), cards_local.text(18, 16, 17));
    for (int row : {6, 10}) EXPECT_EQ(cards.text(63, row, 17)[2], '-') << cards.dump();
    for (int row : {16, 20}) EXPECT_EQ(cards.text(48, row, 17)[14], '-') << cards.dump();
    EXPECT_EQ(cards.text(1, 23, 80), cards_local.text(1, 23, 80));
    expect_mirrored(cards, cards_local);

    EXPECT_EQ(menu_again.text(36, 7, 10), "MENU ITEMS");
    EXPECT_EQ(count_at_second_menu, 0);
    // The Cash 3 pick of one play: one line on card 1, nothing elsewhere.
    EXPECT_EQ(second.text(8, 4, 6), "CA$H 3");
    EXPECT_EQ(second.text(8, 6, 1).find_first_of("0123456789"), 0u) << second.dump();
    EXPECT_EQ(second.text(8, 7, 5), "     ");
    EXPECT_EQ(second.text(68, 10, 5), "     ");
}

TEST_F(CallTest, TwoMinutesWithoutAKeyAtTheMenuEndTheCallWithTheReturnMessage) {
    ScreenImage farewell;
    call.capture(121000, farewell);
    EXPECT_EQ(call.run(), 0);
    uint64_t ended = m.now_ms();
    EXPECT_GE(ended, 125000u);
    EXPECT_LT(ended, 127000u);
    std::string line = "Returning you to... The Number Cruncher BBS";
    EXPECT_EQ(farewell.text((80 - int(line.size())) / 2 + 1, 12, int(line.size())), line) << farewell.dump();
    EXPECT_EQ(farewell.attr(19, 12), yellow);
    EXPECT_EQ(farewell.attr(40, 12), light_red);
    // The local call left its logoff entries for the sysop.
    EXPECT_NE(m.read_file("C:\\PCB\\CALLER.LOG"), "");
}

// The sysop's keys at the local keyboard are neither the caller's keys nor
// the caller's idle waits: twenty of them at the menu, the play-count
// prompt or the cards leave the call where it was, and the screen's idle
// limit still strikes when its time is up.
TEST_F(CallTest, SysopKeysNeitherEndAScreenNorPutOffItsIdleLimit) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;  // to reach the screen, a second apart
        uint32_t idle_limit_ms;
        std::string screen, next;  // texts on the screen and on the one after it
    };
    const Case cases[] = {
        {"the menu", {}, 120000, "ENTER CHOICE", "Returning you to"},
        {"the play-count prompt", {"1\r"}, 120000, "NUMBER OF PLAYS", "MENU ITEMS"},
        {"the cards", {"1\r", "\r"}, 900000, "CARD 5", "MENU ITEMS"},
    };
    // Home, PgUp, PgDn, F1 and Alt-X: views and the sysop flag, nothing
    // that ends the call or writes on the caller's screen.
    const uint8_t sysop_keys[5] = {0x47, 0x49, 0x51, 0x3B, 0x2D};
    for (const Case& c : cases) {
        Machine fresh;
        ScriptedCall run(fresh);
        run.board_files(source_file("demo/PCB/PCBOARD.DAT"), source_file("demo/PCB/USERS"));
        run.game_files(source_file("demo/DOOR/DRAWPICK.CNF"), source_file("demo/DOOR/DRAWPICK.SCR"));
        for (const std::string& k : c.keys) run.type(1000, k);
        uint32_t reached = run.script_time();
        uint32_t gap = c.idle_limit_ms * 4 / 5 / 20;
        for (int i = 0; i < 20; ++i) run.extended(gap, sysop_keys[i % 5]);
        ScreenImage before, after;
        run.capture(reached + c.idle_limit_ms - 2000 - run.script_time(), before).capture(4000, after);
        if (c.next == "MENU ITEMS") run.type(500, "6\r");
        EXPECT_EQ(run.run(), 0) << c.what;

        if (!before.taken || !after.taken) {
            ADD_FAILURE() << c.what << ": the call ended early";
            continue;
        }
        EXPECT_NE(before.dump().find(c.screen), std::string::npos) << c.what << "\n" << before.dump();
        EXPECT_NE(after.dump().find(c.next), std::string::npos) << c.what << "\n" << after.dump();
        EXPECT_EQ(fresh.keys_left(), 0u) << c.what << ": the sysop keys were not all taken";
    }
}

// The game turns the page bell and the caller alarm off while it runs and
// puts back the board's values at the end; a switch the sysop turned on
// meanwhile (F4, F7) is what the board gets back.
TEST_F(CallTest, TheSwitchesTheSysopTurnsOnDuringTheGameGoBackToTheBoard) {
    struct Case {
        const char* what;
        std::vector<uint8_t> keys;
        std::string page_bell, caller_alarm;
    };
    const Case cases[] = {
        // The demo caller's page bell is off and the caller alarm on.
        {"no sysop key", {}, "  ", "-1"},
        {"F4", {0x3E}, "-1", "-1"},
        {"F4 twice", {0x3E, 0x3E}, "  ", "-1"},
        {"F4 and F7", {0x3E, 0x41}, "-1", "-1"},
    };
    for (const Case& c : cases) {
        Machine fresh;
        ScriptedCall run(fresh);
        run.board_files(source_file("demo/PCB/PCBOARD.DAT"), source_file("demo/PCB/USERS"));
        run.game_files(source_file("demo/DOOR/DRAWPICK.CNF"), source_file("demo/DOOR/DRAWPICK.SCR"));
        for (uint8_t k : c.keys) run.extended(1000, k);
        run.type(1000, "6\r");
        EXPECT_EQ(run.run(), 0) << c.what;
        EXPECT_EQ(std::string(board().pcb.page_bell, 2), c.page_bell) << c.what;
        EXPECT_EQ(std::string(board().pcb.caller_alarm, 2), c.caller_alarm) << c.what;
    }
}

TEST_F(CallTest, TheAboutScreenReturnsToTheMenuAfterThreeMinutes) {
    ScreenImage about, back;
    call.type(1000, "5\r").capture(1000, about).capture(181000, back).type(500, "6\r");
    EXPECT_EQ(call.run(), 0);
    EXPECT_EQ(about.text(27, 22, 27), "<Press any key to continue>") << about.dump();
    EXPECT_EQ(back.text(36, 7, 10), "MENU ITEMS") << back.dump();
}

TEST_F(CallTest, ACallerWithoutAnsiIsTurnedAwayWithTheBoardsSettingsUntouched) {
    call.board_files(test_support::with_line(source_file("demo/PCB/PCBOARD.DAT"), 5, "0"),
                     source_file("demo/PCB/USERS"));
    std::string during;
    call.then(4000, [&] {
        during = std::to_string(board().config.idle_limit_minutes) + std::string(board().pcb.page_bell, 2) +
                 std::string(board().pcb.caller_alarm, 2);
    });
    EXPECT_EQ(call.run(), 0);
    const std::string& sent = call.caller().bytes();
    EXPECT_NE(sent.find("YOU MUST HAVE ANSI TO PLAY THIS GAME... SORRY!! "), std::string::npos);
    EXPECT_EQ(sent.find("MENU ITEMS"), std::string::npos);
    EXPECT_GE(m.now_ms(), 8000u);
    EXPECT_LT(m.now_ms(), 9000u);
    EXPECT_EQ(during, "5  -1");
    EXPECT_EQ(board().config.idle_limit_minutes, 5);
    EXPECT_EQ(std::string(board().pcb.page_bell, 2), "  ");
}

TEST_F(CallTest, GameFileErrorsShowTheirScreenForTenSecondsAndEndTheCall) {
    struct Case {
        const char* what;
        std::string cnf;
        bool scr;
        bool scr_read_only;
        int column;
        std::string message, board_name;
    };
    const std::string cnf_ok = source_file("demo/DOOR/DRAWPICK.CNF");
    const Case cases[] = {
        {"one line", "ONLY ONE LINE\r\n", true, false, 17, "CONFIGURE FILE ERROR!! PLEASE NOTIFY THE SYSOP!",
         "The unknown BBS!"},
        {"screen missing", cnf_ok, false, false, 14, "DRAWPICK.SCR DOES NOT EXISTS!! PLEASE NOTIFY THE SYSOP",
         "The Number Cruncher BBS"},
        {"screen read-only", cnf_ok, true, true, 14, "DRAWPICK.SCR DOES NOT EXISTS!! PLEASE NOTIFY THE SYSOP",
         "The Number Cruncher BBS"},
    };
    for (const Case& c : cases) {
        Machine fresh;
        ScriptedCall run(fresh);
        run.board_files(source_file("demo/PCB/PCBOARD.DAT"), source_file("demo/PCB/USERS"));
        run.game_files(c.cnf, c.scr ? source_file("demo/DOOR/DRAWPICK.SCR") : "");
        if (c.scr_read_only)
            std::filesystem::permissions(fresh.host_path("C:\\DOOR\\DRAWPICK.SCR"), std::filesystem::perms::owner_read);
        ScreenImage error;
        run.capture(5000, error);
        EXPECT_EQ(run.run(), 0) << c.what;
        EXPECT_GE(fresh.now_ms(), 10000u) << c.what;
        EXPECT_LT(fresh.now_ms(), 11000u) << c.what;
        EXPECT_EQ(error.text(c.column, 11, int(c.message.size())), c.message) << c.what << "\n" << error.dump();
        EXPECT_EQ(error.attr(c.column, 11), light_red) << c.what;
        std::string back = "Returning you to... " + c.board_name;
        int column = (80 - int(back.size())) / 2 + 1;
        EXPECT_EQ(error.text(column, 13, int(back.size())), back) << c.what << "\n" << error.dump();
        uint8_t name_colour = c.board_name == "The unknown BBS!" ? 0x8C : light_red;
        EXPECT_EQ(error.attr(column + 20, 13), name_colour) << c.what;
        EXPECT_EQ(run.caller().bytes().find("MENU ITEMS"), std::string::npos) << c.what;
        EXPECT_EQ(board().config.idle_limit_minutes, 5) << c.what;
    }
}

// Without a usable DRAWPICK.CNF the door writes its two lines on the local
// screen and ends, whatever its command line says, before it touches any
// file of the board.
// A door that cannot run says so: two lines on the local screen (for five
// seconds where a sysop sees them), the same on standard error, and the
// code of a door that could not run, before any file of the board is
// touched.
TEST_F(CallTest, WithoutTheConfigurationFileTheDoorEndsAtOnceWithTwoLocalLines) {
    struct Case {
        const char* what;
        bool present_read_only;
        std::vector<std::string> args;
        bool terminal;
    };
    const Case cases[] = {
        {"missing", false, {"DRAWPICK.CFG", "C:\\PCB", "LOCAL"}, true},
        {"missing, no command line", false, {}, true},
        {"read-only", true, {"DRAWPICK.CFG", "C:\\PCB", "LOCAL"}, true},
        {"missing, without a terminal", false, {"DRAWPICK.CFG", "C:\\PCB"}, false},
    };
    for (const Case& c : cases) {
        Machine fresh;
        fresh.set_on_terminal(c.terminal);
        ScriptedCall run(fresh);
        run.board_files(source_file("demo/PCB/PCBOARD.DAT"), source_file("demo/PCB/USERS"));
        run.game_files("", source_file("demo/DOOR/DRAWPICK.SCR"));
        if (c.present_read_only) {
            fresh.write_file("C:\\DOOR\\DRAWPICK.CNF", source_file("demo/DOOR/DRAWPICK.CNF"));
            std::filesystem::permissions(fresh.host_path("C:\\DOOR\\DRAWPICK.CNF"), std::filesystem::perms::owner_read);
        }
        fresh.set_args(c.args);
        std::string users = fresh.read_file("C:\\PCB\\USERS");
        EXPECT_EQ(run.run(), 99) << c.what;
        EXPECT_GE(fresh.now_ms(), c.terminal ? 5000u : 0u) << c.what;
        EXPECT_LT(fresh.now_ms(), c.terminal ? 6000u : 100u) << c.what;
        EXPECT_EQ(fresh.exit_notes(), "ERROR... DRAWPICK.CNF NOT FOUND\nTHIS FILE MUST EXIST TO RUN THIS DOOR\n")
            << c.what;
        EXPECT_EQ(fresh.screen_row(11).substr(24, 31), "ERROR... DRAWPICK.CNF NOT FOUND") << c.what;
        EXPECT_EQ(fresh.screen_row(11).substr(0, 24), std::string(24, ' ')) << c.what;
        EXPECT_EQ(fresh.screen_row(12).substr(21, 37), "THIS FILE MUST EXIST TO RUN THIS DOOR") << c.what;
        EXPECT_EQ(run.caller().bytes(), "") << c.what << ": nothing for a caller";
        EXPECT_EQ(fresh.read_file("C:\\PCB\\CALLER.LOG"), "") << c.what;
        EXPECT_EQ(fresh.read_file("C:\\PCB\\USERS"), users) << c.what;
    }
}

TEST_F(CallTest, EveryCallDrawsOtherNumbers) {
    auto first_play = [](int second) {
        Machine fresh;
        fresh.set_date_time(1994, 6, 15, 10, 0, second, 37);
        ScriptedCall run(fresh);
        run.board_files(source_file("demo/PCB/PCBOARD.DAT"), source_file("demo/PCB/USERS"));
        run.game_files(source_file("demo/DOOR/DRAWPICK.CNF"), source_file("demo/DOOR/DRAWPICK.SCR"));
        ScreenImage cards;
        run.type(1000, "1\r").type(1000, "\r").capture(1000, cards).type(500, "\r").type(1000, "6\r");
        EXPECT_EQ(run.run(), 0);
        return cards.text(3, 6, 17) + cards.text(3, 7, 17);
    };
    std::string a = first_play(1), b = first_play(2);
    EXPECT_EQ(a.size(), 34u);
    EXPECT_NE(a, b);
}

// The demo board's example games as DRAWPICK.GAM: 25 EuroMillions plays
// on five cards, each with its two lucky stars apart, no two plays
// sharing more than three main numbers; then the about screen on "5", and
// "6" leaves, as in the classic menu of four games.
TEST_F(CallTest, TwentyFiveEuroMillionsPlaysFromTheExampleGamesThenTheAboutScreenAndTheExit) {
    m.write_file("C:\\DOOR\\DRAWPICK.GAM", source_file("demo/DOOR/DRAWPICK.GAM.example"));
    ScreenImage cards, cards_local, menu_again, about;
    int16_t count_at_second_menu = -1;
    call.type(1000, "2\r").type(1000, std::string(20, '+')).type(200, "\r").capture(1000, cards, &cards_local);
    call.type(500, "\r").capture(1000, menu_again).then(0, [&] {
        count_at_second_menu = game_state().listed_batch.count;
    });
    call.type(0, "5\r").capture(1000, about).type(0, "z").type(1000, "6\r");
    EXPECT_EQ(call.run(), 0);

    const std::regex play_form("(\\d\\d)-(\\d\\d)-(\\d\\d)-(\\d\\d)-(\\d\\d) \\+ (\\d\\d)-(\\d\\d)");
    std::vector<std::vector<int>> plays;
    for (int row = 1; row <= 23; ++row) {
        std::string text = cards.row(row);
        for (std::sregex_iterator it(text.begin(), text.end(), play_form), end; it != end; ++it) {
            std::vector<int> play;
            for (int i = 1; i <= 7; ++i) play.push_back(std::stoi((*it)[i]));
            plays.push_back(play);
        }
    }
    ASSERT_EQ(plays.size(), 25u) << cards.dump();
    for (int card = 1; card <= 5; ++card)
        EXPECT_NE(cards.dump().find("CARD " + std::to_string(card)), std::string::npos) << cards.dump();
    std::set<std::vector<int>> different;
    for (std::size_t p = 0; p < plays.size(); ++p) {
        const std::vector<int>& play = plays[p];
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(play[std::size_t(i)] >= 1 && play[std::size_t(i)] <= 50);
            if (i > 0) {
                EXPECT_LT(play[std::size_t(i - 1)], play[std::size_t(i)]);
            }
        }
        EXPECT_TRUE(play[5] >= 1 && play[6] <= 12 && play[5] < play[6]) << "two different stars, ascending";
        for (std::size_t q = 0; q < p; ++q) {
            int shared = 0;
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j) shared += play[std::size_t(i)] == plays[q][std::size_t(j)] ? 1 : 0;
            EXPECT_LE(shared, 3) << "plays " << q + 1 << " and " << p + 1;
        }
        different.insert(play);
    }
    EXPECT_EQ(different.size(), 25u);
    expect_mirrored(cards, cards_local);

    EXPECT_EQ(menu_again.text(36, 7, 10), "MENU ITEMS") << menu_again.dump();
    EXPECT_EQ(count_at_second_menu, 0);
    EXPECT_EQ(about.text(27, 22, 27), "<Press any key to continue>") << about.dump();
}

}  // namespace
