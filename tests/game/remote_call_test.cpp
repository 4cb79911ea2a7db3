// Calls from a caller on COM1 (the sim line, through the door's UART
// driver): the caller's screen is rebuilt from the bytes that reached the
// line, the caller's keys come over it, and the drop file the door writes
// back is read at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "board/board_fixture.h"
#include "board/records.h"
#include "game/game.h"
#include "game/picks.h"
#include "platform/sim.h"
#include "platform/sim_line.h"
#include "serial/carrier.h"
#include "support/scripted_call.h"
#include "terminal/output.h"

namespace {

using platform::sim::Machine;
using test_support::ScreenImage;
using test_support::ScriptedCall;
using test_support::source_file;

class RemoteCallTest : public ::testing::Test {
protected:
    Machine m;
    platform::sim::SimSerial hardware{m};
    platform::sim::SimLine& line = hardware.line(1);
    ScriptedCall call{m};
    board_test::DropFile drop;

    void SetUp() override {
        if (!test_support::CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
        call.board_files(source_file("demo/PCB/PCBOARD.DAT"), source_file("demo/PCB/USERS"));
        call.game_files(source_file("demo/DOOR/DRAWPICK.CNF"), source_file("demo/DOOR/DRAWPICK.SCR"));
        // The caller's page bell is on, so that the game's switching it off
        // for its run and back shows in the drop file.
        board_test::DropFile::set(drop.pcb.page_bell, "-1");
    }
    // The caller's terminal answers the door's questions, unless it is one
    // that never does.
    void start(bool terminal_answers = true) { call.remote(line, drop.bytes(), terminal_answers); }
    // The drop file as the door left it.
    PcbSys written_back() {
        PcbSys p;
        std::string bytes = m.read_file("C:\\PCB\\PCBOARD.SYS");
        EXPECT_GE(bytes.size(), sizeof p);
        std::memcpy(&p, bytes.data(), sizeof p);
        return p;
    }
};

// The demo board with an event at 10:20, twenty minutes after the sim
// machine's start, within the caller's hour.
std::string board_with_event() {
    std::string dat = source_file("demo/PCB/PCBOARD.DAT");
    dat = test_support::with_line(dat, 112, "-1");
    dat = test_support::with_line(dat, 113, "10:20");
    dat = test_support::with_line(dat, 114, "0");
    return test_support::with_line(dat, 116, "0");
}

// A call shortened for the board's event says so before the menu, and the
// notice stands for three seconds before the menu covers it.
TEST_F(RemoteCallTest, TheNoticeOfTheEventStandsBeforeTheMenuCoversIt) {
    call.board_files(board_with_event(), source_file("demo/PCB/USERS"));
    start();
    ScreenImage notice, menu;
    call.capture(2500, notice).capture(1500, menu).type(200, "6\r");
    EXPECT_EQ(call.run(), 0);
    EXPECT_NE(notice.dump().find("Time limit reduced from (60) because an event is scheduled in 20 minutes."),
              std::string::npos)
        << notice.dump();
    EXPECT_EQ(notice.dump().find("ENTER CHOICE"), std::string::npos) << notice.dump();
    EXPECT_NE(menu.dump().find("ENTER CHOICE"), std::string::npos) << menu.dump();
}

// A key typed while the notice stands ends it at once and counts at the menu.
TEST_F(RemoteCallTest, AKeyEndsTheNoticeOfTheEventAndCountsAtTheMenu) {
    call.board_files(board_with_event(), source_file("demo/PCB/USERS"));
    start();
    ScreenImage chosen;
    call.type(500, "5").capture(500, chosen).type(200, "6\r");
    EXPECT_EQ(call.run(), 0);
    EXPECT_EQ(chosen.text(48, 16, 1), "5") << chosen.dump();
}

// Time the sysop adds at the menu (Up, five minutes a press) that runs
// into the board's event is cut back with the same notice, which takes a
// line of its own over the menu and stands until the next key; the menu
// then comes back with the key taken.
TEST_F(RemoteCallTest, TheSysopsAddedTimeCutForTheEventSaysSoOverTheMenu) {
    constexpr uint8_t scan_up = 0x48;
    call.board_files(board_with_event(), source_file("demo/PCB/USERS"));
    drop.pcb.time_allowed = 10;
    start();
    ScreenImage notice, chosen;
    for (int i = 0; i < 3; ++i) call.extended(i == 0 ? 1000 : 200, scan_up);
    call.capture(3000, notice).type(0, "4").capture(500, chosen).type(200, "6\r");
    EXPECT_EQ(call.run(), 0);
    const std::string text = "Time limit reduced from (25) because an event is scheduled in 20 minutes.";
    bool own_line = false;
    for (int y = 1; y <= 24; ++y) own_line = own_line || notice.row(y).rfind(text, 0) == 0;
    EXPECT_TRUE(own_line) << notice.dump();
    EXPECT_NE(notice.dump().find("PICK LOTTO NUMBERS"), std::string::npos) << notice.dump();
    EXPECT_EQ(chosen.dump().find(text), std::string::npos) << chosen.dump();
    EXPECT_EQ(chosen.text(48, 16, 1), "4") << chosen.dump();
}

TEST_F(RemoteCallTest, ACallerPicksNumbersAndTheDropFileGetsTheBoardsSwitchesBack) {
    start();
    ScreenImage menu, cards;
    std::string bell_during;
    call.capture(1000, menu).then(0, [&] { bell_during = std::string(board().pcb.page_bell, 2); });
    call.type(500, "2").type(200, "\r").type(1000, "\r").capture(1000, cards);
    call.type(500, "\r").type(1000, "6\r");
    EXPECT_EQ(call.run(), 0);

    EXPECT_EQ(menu.text(28, 10, 25), "2. PICK FANTASY 5 NUMBERS") << menu.dump();
    EXPECT_EQ(menu.attr(28, 10), 0x0F);
    EXPECT_EQ(cards.text(6, 4, 9), "FANTASY 5") << cards.dump();
    for (int row = 6; row <= 10; ++row) EXPECT_EQ(cards.text(4, row, 14)[2], '-') << cards.dump();
    EXPECT_EQ(cards.text(19, 16, 14), std::string(14, ' ')) << "five plays fill card 1 only";

    EXPECT_EQ(bell_during, " 0");
    PcbSys back = written_back();
    EXPECT_EQ(std::string(back.page_bell, 2), "-1");
    EXPECT_EQ(std::string(back.caller_alarm, 2), "-1");
}

// The caller's Ctrl-K leaves the output aborted.  At the menu, the
// play-count prompt and the cards the "^K" line comes at once and stands;
// the game's waits then take the abort as seen, so the caller's next keys
// are read (and the door does not loop on the Ctrl-K the key reader keeps
// returning), and the next key brings the screen back, no "^K" left in its
// fields, before it counts.
TEST_F(RemoteCallTest, CtrlKAtTheMenuOrThePromptShowsItsLineAndTheNextKeysAreRead) {
    start();
    std::string at_menu, at_prompt;
    ScreenImage menu_k, menu, prompt, cards_k, back_at_menu;
    call.type(1000, "\x0b").then(100, [&] { at_menu = call.caller().bytes(); }).capture(0, menu_k);
    call.type(900, "3").capture(1000, menu).type(0, "\r");
    call.type(1000, "\x0b").then(100, [&] { at_prompt = call.caller().bytes(); });
    call.type(900, "+").capture(1000, prompt).type(0, "\r");
    call.type(1500, "\x0b").capture(500, cards_k);
    call.type(0, "\r").capture(1500, back_at_menu).type(0, "6\r");
    EXPECT_EQ(call.run(), 0);
    EXPECT_NE(at_menu.find("^K\r\n"), std::string::npos) << "no ^K line at the menu";
    EXPECT_NE(at_prompt.find("^K\r\n", at_menu.size()), std::string::npos) << "no ^K line at the prompt";
    EXPECT_EQ(menu_k.text(48, 16, 2), "^K") << menu_k.dump();
    EXPECT_EQ(menu.text(48, 16, 2), "3 ") << menu.dump();
    EXPECT_EQ(menu.dump().find("^K"), std::string::npos) << menu.dump();
    EXPECT_EQ(prompt.text(49, 10, 2), " 6") << prompt.dump();
    EXPECT_EQ(prompt.dump().find("^K"), std::string::npos) << prompt.dump();
    EXPECT_NE(cards_k.dump().find("^K"), std::string::npos) << cards_k.dump();
    EXPECT_NE(cards_k.dump().find("CARD 1"), std::string::npos) << cards_k.dump();
    // At the cards the Enter that brought them back took the caller on.
    EXPECT_NE(back_at_menu.dump().find("ENTER CHOICE"), std::string::npos) << back_at_menu.dump();
    EXPECT_LT(m.now_ms(), 30000u);
}

// At the about screen the caller's Ctrl-K is the key that ends it; the menu
// that follows is drawn whole over what it left, so the next key at the
// menu is answered as any other, with no second drawing of the menu.
TEST_F(RemoteCallTest, CtrlKEndsTheAboutScreenAndTheMenuAfterItIsDrawnOnce) {
    start();
    std::string before, after;
    ScreenImage about, chosen;
    call.type(1000, "5\r").capture(1000, about).type(0, "\x0b");
    call.then(1500, [&] { before = call.caller().bytes(); });
    call.type(0, "4").then(500, [&] { after = call.caller().bytes(); }).capture(0, chosen).type(200, "6\r");
    EXPECT_EQ(call.run(), 0);
    EXPECT_EQ(about.dump().find("ENTER CHOICE"), std::string::npos) << about.dump();
    std::string answer = after.substr(before.size());
    EXPECT_EQ(answer, "\x1b[16;48f4\x1b[16;48f");
    EXPECT_EQ(chosen.text(48, 16, 1), "4") << chosen.dump();
}

// A Ctrl-K that comes while the cards are drawn leaves the output aborted
// and a key from the caller waiting; throwing away the keys typed ahead
// must take the abort as seen too, or it would never see the key go.
TEST_F(RemoteCallTest, CtrlKWhileTheCardsAreDrawnDoesNotHoldTheCardScreen) {
    start();
    call.type(1000, "1\r");
    // The sysop's Enter starts the draw while the caller's Ctrl-K and a key
    // are on their way.
    call.then(1000, [this] {
        m.push_keys("\r");
        line.send("\x0bx");
    });
    ScreenImage cards;
    call.capture(1000, cards).type(0, "\r").type(1000, "6\r");
    EXPECT_EQ(call.run(), 0);
    EXPECT_EQ(cards.text(68, 12, 6), "CARD 5") << cards.dump();
    EXPECT_LT(m.now_ms(), 20000u);
}

// A caller with one minute allowed who waits at the menu, the play-count
// prompt or the cards, or holds the output with XOFF, or takes no more
// output: the minute's end ends the call with the time-limit message, on
// the road of a dropped call, a few seconds after it.
TEST_F(RemoteCallTest, TheTimeLimitEndsTheCallWhileTheCallerWaits) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;  // a second apart from the start
        std::string screen;              // still up shortly before the minute ends
        bool never_reads;
    };
    const Case cases[] = {
        {"at the menu", {}, "MENU ITEMS", false},
        {"at the play-count prompt", {"1\r"}, "NUMBER OF PLAYS", false},
        {"at the cards", {"1\r", "\r"}, "CARD 5", false},
        {"holding XOFF at the menu", {"\x13"}, "MENU ITEMS", false},
        {"taking no output at the menu", {}, "MENU ITEMS", true},
    };
    for (const Case& c : cases) {
        Machine fresh;
        platform::sim::SimSerial wires{fresh};
        platform::sim::SimLine& caller_line = wires.line(1);
        ScriptedCall run{fresh};
        run.board_files(source_file("demo/PCB/PCBOARD.DAT"), source_file("demo/PCB/USERS"));
        run.game_files(source_file("demo/DOOR/DRAWPICK.CNF"), source_file("demo/DOOR/DRAWPICK.SCR"));
        board_test::DropFile one_minute;
        one_minute.pcb.time_allowed = 1;
        one_minute.pcb.minutes_left = 1;
        run.remote(caller_line, one_minute.bytes());
        for (const std::string& k : c.keys) run.type(1000, k);
        if (c.never_reads) run.then(1000, [&] { caller_line.hold_output(true); });
        ScreenImage before;
        bool logged_in_time = false;
        run.capture(58000 - run.script_time(), before).then(4000, [&] {
            logged_in_time = fresh.read_file("C:\\PCB\\CALLER.LOG").find("Time Limit Exceeded!") != std::string::npos;
        });
        EXPECT_EQ(run.run(), 0) << c.what;

        EXPECT_NE(before.dump().find(c.screen), std::string::npos) << c.what << "\n" << before.dump();
        EXPECT_TRUE(logged_in_time) << c.what;
        EXPECT_TRUE(drop_caller()) << c.what;
        if (!c.never_reads) {
            EXPECT_NE(run.caller().bytes().find("Time Limit Exceeded!"), std::string::npos) << c.what;
        }
        // The farewell's five seconds, the hang-up's wait for the modem, and
        // two seconds of output that does not move for a caller who takes none.
        EXPECT_LT(fresh.now_ms(), 75000u) << c.what << ": the call outlived its minute";
    }
}

// A byte 0 from the caller is an ordinary key the game ignores: only the
// sysop's keyboard has extended keys.  A terminal on a serial line that
// ends its lines with CR NUL must not lose the key after each NUL.
TEST_F(RemoteCallTest, AByteZeroFromTheCallerDoesNotSwallowTheNextKey) {
    start();
    ScreenImage prompt, cards, menu;
    call.type(1000, "2").type(200, std::string("\0\r", 2)).capture(1000, prompt);
    call.type(0, std::string("\0\r", 2)).capture(1000, cards);
    call.type(0, std::string("\0\r", 2)).capture(1000, menu);
    call.type(0, "6\r");
    EXPECT_EQ(call.run(), 0);
    EXPECT_EQ(prompt.text(31, 10, 17), "NUMBER OF PLAYS :") << prompt.dump();
    EXPECT_EQ(cards.text(68, 12, 6), "CARD 5") << cards.dump();
    EXPECT_EQ(menu.text(36, 7, 10), "MENU ITEMS") << menu.dump();
    EXPECT_LT(m.now_ms(), 20000u);
}

TEST_F(RemoteCallTest, ACallerWhoHangsUpAtTheMenuIsLetGoAtOnce) {
    start();
    call.then(3000, [this] { line.hang_up(); });
    EXPECT_EQ(call.run(), 0);
    EXPECT_LT(m.now_ms(), 15000u) << "no two-minute wait for a caller who is gone";
    EXPECT_TRUE(drop_caller());
}

TEST_F(RemoteCallTest, ABoardThatEndsTheDoorWithASignalGetsItsFilesBackWithinTwoSeconds) {
    start();
    uint64_t signalled = 0;
    call.then(3000, [&] {
        signalled = m.now_ms();
        m.signal_hang_up();
    });
    EXPECT_EQ(call.run(), 0);
    EXPECT_TRUE(drop_caller());
    EXPECT_LT(m.now_ms() - signalled, 2000u) << "the board kills the door a few seconds after its signal";
    EXPECT_EQ(written_back().page_bell[0], '-') << "the drop file is back, with the caller's switches";
}

TEST_F(RemoteCallTest, ATerminalThatDoesNotAnswerTheAnsiQuestionIsTurnedAway) {
    drop.pcb.graphics = 'N';
    start(false);
    EXPECT_EQ(call.run(), 0);
    const std::string& sent = call.caller().bytes();
    EXPECT_NE(sent.find("\x1b[6n"), std::string::npos);
    EXPECT_NE(sent.find("YOU MUST HAVE ANSI TO PLAY THIS GAME... SORRY!! "), std::string::npos);
    EXPECT_EQ(sent.find("MENU ITEMS"), std::string::npos);
    EXPECT_EQ(std::string(written_back().page_bell, 2), "-1");
}

TEST_F(RemoteCallTest, ATerminalThatAnswersTheAnsiQuestionGetsTheMenu) {
    drop.pcb.graphics = 'N';
    start(false);  // the answer is typed below
    call.type(100, "\x1b[24;80R");
    ScreenImage menu;
    call.capture(7000, menu).type(500, "6\r");
    EXPECT_EQ(call.run(), 0);
    EXPECT_EQ(menu.text(36, 7, 10), "MENU ITEMS") << menu.dump();
}

// The board's own lotteries: DRAWPICK.GAM with Powerball and
// EuroMillions.  The caller picks five Powerball plays; every play on the
// card keeps Powerball's rules.
TEST_F(RemoteCallTest, ACallerPicksFivePowerballPlaysFromTheBoardsOwnGames) {
    m.write_file("C:\\DOOR\\DRAWPICK.GAM",
                 "; our lotteries: check the current rules of yours\r\n"
                 "POWERBALL,5,1,69,+,1,1,26\r\n"
                 "EUROMILLIONS,5,1,50,+,2,1,12\r\n");
    start();
    ScreenImage menu, prompt, cards;
    ListedBatch drawn;
    call.capture(1000, menu).type(0, "1").type(200, "\r").capture(1000, prompt);
    call.type(0, "\r").capture(1000, cards).then(0, [&] { drawn = game_state().listed_batch; });
    call.type(500, "\r").type(1000, "4\r");
    EXPECT_EQ(call.run(), 0);

    // The items stand in one column, two to the left of the classic
    // menu's for EuroMillions' longer item.
    const char* items[4] = {"1. PICK POWERBALL NUMBERS", "2. PICK EUROMILLIONS NUMBERS", "3. ABOUT... DISCLAIMER",
                            "4. EXIT LOTTERY PROGRAM"};
    const uint8_t colours[4] = {0x02, 0x0F, 0x0C, 0x02};
    for (int i = 0; i < 4; ++i) {
        std::string item = items[i];
        EXPECT_EQ(menu.text(26, 9 + i, int(item.size())), item) << menu.dump();
        EXPECT_EQ(menu.attr(26, 9 + i), colours[i]) << item;
    }
    EXPECT_EQ(menu.text(33, 14, 14), "ENTER CHOICE :") << menu.dump();
    EXPECT_NE(prompt.row(8).find("PICK POWERBALL NUMBERS"), std::string::npos) << prompt.dump();

    // Five plays "05-12-33-41-60 + 07" on card 1, no second card.
    const std::regex play_form("(\\d\\d)-(\\d\\d)-(\\d\\d)-(\\d\\d)-(\\d\\d) \\+ (\\d\\d)");
    std::vector<std::vector<int>> plays;
    for (int row = 1; row <= 23; ++row) {
        std::string text = cards.row(row);
        for (std::sregex_iterator it(text.begin(), text.end(), play_form), end; it != end; ++it) {
            std::vector<int> play;
            for (int i = 1; i <= 6; ++i) play.push_back(std::stoi((*it)[i]));
            plays.push_back(play);
            EXPECT_GE(row, 6) << cards.dump();
            EXPECT_LE(row, 10) << cards.dump();
        }
    }
    ASSERT_EQ(plays.size(), 5u) << cards.dump();
    EXPECT_NE(cards.row(4).find("POWERBALL"), std::string::npos) << cards.dump();
    EXPECT_NE(cards.row(12).find("CARD 1"), std::string::npos) << cards.dump();
    EXPECT_EQ(cards.dump().find("CARD 2"), std::string::npos) << "five plays need one card\n" << cards.dump();
    for (std::size_t p = 0; p < plays.size(); ++p) {
        const std::vector<int>& play = plays[p];
        for (int i = 0; i < 5; ++i) {
            EXPECT_GE(play[std::size_t(i)], 1);
            EXPECT_LE(play[std::size_t(i)], 69);
            if (i > 0) {
                EXPECT_LT(play[std::size_t(i - 1)], play[std::size_t(i)]) << "ascending, distinct";
            }
        }
        EXPECT_GE(play[5], 1);
        EXPECT_LE(play[5], 26);
        for (std::size_t q = 0; q < p; ++q) {
            std::set<int> earlier(plays[q].begin(), plays[q].begin() + 5);
            int shared = 0;
            for (int i = 0; i < 5; ++i) shared += earlier.count(play[std::size_t(i)]) ? 1 : 0;
            EXPECT_LE(shared, 3) << "play " << p + 1 << " and play " << q + 1;
        }
    }
    // The card shows the batch the door drew.
    ASSERT_EQ(drawn.count, 5);
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(int(drawn.plays[p].main[0]), plays[std::size_t(p)][0]);
        EXPECT_EQ(int(drawn.plays[p].bonus[0]), plays[std::size_t(p)][5]);
    }
}

// A bad line of DRAWPICK.GAM: the caller sees the error screen with the
// line and the field, the sysop finds both in the caller log, and the
// call ends as after the other game-file errors, with the board's files
// back.
TEST_F(RemoteCallTest, ABadLineOfTheGameFileGivesItsErrorScreen) {
    m.write_file("C:\\DOOR\\DRAWPICK.GAM",
                 "POWERBALL,5,1,69,+,1,1,26\r\n"
                 "; EuroMillions has two lucky stars\r\n"
                 "EUROMILLIONS,5,1,50,+,2,1,$X$\r\n");
    start();
    ScreenImage error;
    call.capture(5000, error);
    EXPECT_EQ(call.run(), 0);
    EXPECT_GE(m.now_ms(), 10000u);
    EXPECT_LT(m.now_ms(), 12000u);
    EXPECT_EQ(error.text(18, 11, 45), "DRAWPICK.GAM ERROR!! PLEASE NOTIFY THE SYSOP!") << error.dump();
    EXPECT_EQ(error.attr(18, 11), 0x0C);
    EXPECT_NE(error.row(13).find("Returning you to... The Number Cruncher BBS"), std::string::npos) << error.dump();
    std::string detail = "LINE 3, BONUS_HIGHEST: NOT A NUMBER";
    EXPECT_EQ(error.text((80 - int(detail.size())) / 2 + 1, 16, int(detail.size())), detail) << error.dump();
    EXPECT_EQ(call.caller().bytes().find("MENU ITEMS"), std::string::npos);

    std::string log = m.read_file("C:\\PCB\\CALLER.LOG");
    EXPECT_NE(log.find("      DRAWPICK.GAM line 3, BONUS_HIGHEST: not a number"), std::string::npos) << log;
    // The field's text stands in the log as the file has it.
    EXPECT_NE(log.find("      DRAWPICK.GAM field text: \"$X$\""), std::string::npos) << log;
    EXPECT_EQ(std::string(written_back().page_bell, 2), "-1");
}

}  // namespace
