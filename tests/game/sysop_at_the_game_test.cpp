// The sysop's console at the game's screens, on a call from a caller on
// COM1: the game's waits give every service of the key wait (the sysop's
// input file, other nodes' chat requests), the sysop's keys that end the
// call act at once, the screens come back after the console wrote over
// them (the sysop's memory line once the sysop could read it), and the
// reason a call ends stands on the farewell screen.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "board/board_fixture.h"
#include "game/game.h"
#include "platform/sim.h"
#include "platform/sim_line.h"
#include "serial/carrier.h"
#include "support/scripted_call.h"

namespace {

using platform::sim::Machine;
using test_support::ScreenImage;
using test_support::ScriptedCall;
using test_support::source_file;
using test_support::with_line;

constexpr uint8_t alt_b = 0x30, alt_i = 0x17, f2 = 0x3C, f5 = 0x3F, f8 = 0x42, f9 = 0x43, f10 = 0x44, shift_f1 = 0x54;

// A little-endian 16-bit word.
std::string word(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

// A node record: status, the chat request, the name (zero-padded), the rest zero.
std::string node_record(char status, uint16_t chat_request, const std::string& name) {
    std::string r(104, '\0');
    r[0] = status;
    r.replace(2, 2, word(chat_request));
    r.replace(4, name.size(), name);
    return r;
}

class SysopAtTheGameTest : public ::testing::Test {
protected:
    Machine m;
    platform::sim::SimSerial hardware{m};
    platform::sim::SimLine& line = hardware.line(1);
    ScriptedCall call{m};
    board_test::DropFile drop;
    std::string dat = source_file("demo/PCB/PCBOARD.DAT");

    void SetUp() override {
        if (!test_support::CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
        // A modem at the port's own speed: the hang-up waits no drain.
        board_test::DropFile::set(drop.pcb.connect_speed, "38400");
    }
    // The board's files and the game's, for this call or for one of a
    // table's cases.
    void demo_files(ScriptedCall& c) {
        c.board_files(dat, source_file("demo/PCB/USERS"));
        c.game_files(source_file("demo/DOOR/DRAWPICK.CNF"), source_file("demo/DOOR/DRAWPICK.SCR"));
    }
    void start() {
        demo_files(call);
        call.remote(line, drop.bytes());
    }
    // A call of its own for one case of a table, on a machine of its own.
    struct CaseCall {
        Machine machine;
        platform::sim::SimSerial serial{machine};
        ScriptedCall run{machine};
    };
    // The case's call begins: the board's and the game's files, the case's
    // own files (DOS name, contents), the caller on COM1.
    void start(CaseCall& own, std::initializer_list<std::pair<const char*, std::string>> files) {
        demo_files(own.run);
        for (const auto& [name, bytes] : files) own.machine.write_file(name, bytes);
        own.run.remote(own.serial.line(1), drop.bytes());
    }
    // Where text was sent to the caller after position from (npos: not).
    std::size_t sent_at(const std::string& text, std::size_t from = 0) {
        return call.caller().bytes().find(text, from);
    }
};

// The sysop's input file (Alt-I) feeds the menu, the play-count prompt and
// the cards as a caller's keys would: a file holding "1", Enter, "+" and
// Enter takes the caller to the cards of six Lotto plays, and the caller
// only has to leave.
TEST_F(SysopAtTheGameTest, TheInputFileFeedsTheMenuThePromptAndTheCards) {
    start();
    m.write_file("C:\\DOOR\\KEYS.TXT", "1\r+\r");
    ScreenImage cards;
    call.extended(1000, alt_i).then(500, [&] { m.push_keys("C:\\DOOR\\KEYS.TXT\r"); });
    call.capture(2000, cards).type(500, "\r").type(1000, "6\r");
    EXPECT_EQ(call.run(), 0);
    ASSERT_TRUE(cards.taken);
    EXPECT_EQ(cards.text(8, 4, 5), "LOTTO") << cards.dump();
    for (int row = 6; row <= 10; ++row) EXPECT_EQ(cards.text(3, row, 17)[2], '-') << row << "\n" << cards.dump();
    EXPECT_EQ(cards.text(18, 16, 17)[2], '-') << "the sixth play, on card 2\n" << cards.dump();
    EXPECT_EQ(cards.text(18, 17, 17), std::string(17, ' ')) << cards.dump();
}

// Another node's chat request reaches the caller at the menu and at the
// cards, which have no line input, within the 40 seconds of a wait's
// looks; the message stays to be read until the caller's next key, and
// the screen the caller was on comes back then.
TEST_F(SysopAtTheGameTest, AChatRequestReachesTheCallerAtTheMenuAndAtTheCards) {
    dat = with_line(dat, 41, "C:\\PCB\\PCBSTAT.DAT");
    dat = with_line(dat, 90, "-1");
    dat = with_line(dat, 91, "1");
    dat = with_line(dat, 93, "1");
    std::string file = word(145) + word(10) + word(104) + std::string(4, '\0');
    file[8] = 0x02;  // node 2 is active
    file += node_record(' ', 2, "");
    file += node_record('D', 0, "ROBERT JONES");
    file += std::string(8 * 104, '\0');
    m.make_dir("C:\\PCB");
    m.write_file("C:\\PCB\\PCBSTAT.XXX", file);
    start();
    const std::string message = "(ROBERT JONES) on node (2) wants to CHAT with you!";
    std::size_t at_menu = std::string::npos, at_cards = std::string::npos;
    ScreenImage menu_with_request;
    call.capture(41000, menu_with_request).then(0, [&] { at_menu = sent_at(message); });
    call.type(1000, "1\r").type(1000, "\r").then(1000, [&] {
        // Node 2 asks again while the caller looks at the cards.
        std::string f = m.read_file("C:\\PCB\\PCBSTAT.XXX");
        f.replace(10 + 2, 2, word(2));
        m.write_file("C:\\PCB\\PCBSTAT.XXX", f);
    });
    std::size_t cards_drawn = 0;
    call.then(0, [&] { cards_drawn = call.caller().bytes().size(); });
    call.then(41000, [&] { at_cards = sent_at(message, cards_drawn); });
    call.type(500, "\r").type(1000, "6\r");
    EXPECT_EQ(call.run(), 0);
    ASSERT_NE(at_menu, std::string::npos) << "no request shown at the menu";
    EXPECT_NE(menu_with_request.dump().find(message), std::string::npos) << menu_with_request.dump();
    EXPECT_NE(sent_at("ENTER CHOICE", at_menu), std::string::npos) << "the menu comes back";
    ASSERT_NE(at_cards, std::string::npos) << "no request shown at the cards";
    EXPECT_NE(sent_at("FOR MAIN MENU", at_cards), std::string::npos) << "the cards come back";
}

// F8 and F2 drop the caller at once: the door has hung up and ended
// within a second, with no farewell to wait out, and what the key left
// for the caller stays as the caller's last screen (the sysop's parting
// screen LNTDUMP, the lock-out's line), at the menu and at the cards alike.
TEST_F(SysopAtTheGameTest, TheSysopsDropEndsTheCallAtOnceWithItsWordsLeftToRead) {
    struct Case {
        const char* what;
        uint8_t key;
        const char* keys_first;  // the caller's, before the sysop's key
        const char* left;        // on the caller's last screen
        const char* logged;
    };
    const Case cases[] = {
        {"F8 at the menu", f8, "", "SO LONG FROM THE SYSOP", "Automatic Disconnect Completed!"},
        {"F2 at the menu", f2, "", "Automatic Lock-Out completed!", "Automatic Lock-Out completed!"},
        {"F2 at the cards", f2, "1\r\r", "Automatic Lock-Out completed!", "Automatic Lock-Out completed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseCall own;
        start(own, {{"C:\\DOOR\\LNTDUMP", "SO LONG FROM THE SYSOP\r\n"}});
        uint64_t pressed = 0;
        own.run.type(1000, c.keys_first).then(2000, [&] {
            pressed = own.machine.now_ms();
            own.machine.push_extended(c.key);
        });
        EXPECT_EQ(own.run.run(), 0);
        EXPECT_TRUE(drop_caller());
        EXPECT_LT(own.machine.now_ms() - pressed, 1000u);
        EXPECT_NE(own.machine.read_file("C:\\PCB\\CALLER.LOG").find(c.logged), std::string::npos);
        ScreenImage last = test_support::image_of(own.run.caller().screen());
        EXPECT_NE(last.dump().find(c.left), std::string::npos) << last.dump();
        EXPECT_EQ(last.dump().find("Returning you to"), std::string::npos) << last.dump();
    }
}

// A chat (F10) over a game's screen has the screen to itself; after it the
// screen the caller was on is drawn again on both screens, the caller's
// place in it kept: the menu with the choice marked, the prompt with its
// count, the cards as they were drawn.
TEST_F(SysopAtTheGameTest, AfterAChatTheCallersScreenComesBackWithItsPlaceKept) {
    start();
    // A chat: F10, a word from the sysop, ESC at the sysop's keyboard.
    auto chat = [&](uint32_t gap) {
        call.extended(gap, f10).then(300, [&] { m.push_keys("HELLO FROM THE SYSOP"); }).then(300, [&] {
            m.push_key(27);
        });
    };
    ScreenImage menu_before, during_chat, menu_after, local_menu, prompt_after, cards_before, cards_after;
    call.type(1000, "3").capture(500, menu_before);
    // The chat has the screen to itself.
    call.extended(200, f10).then(300, [&] { m.push_keys("HELLO FROM THE SYSOP"); }).capture(300, during_chat).then(0, [&] {
        m.push_key(27);
    });
    call.capture(1000, menu_after, &local_menu);
    call.type(200, "\r").type(500, "++");
    chat(500);
    call.capture(1000, prompt_after).type(200, "\r").capture(1000, cards_before);
    chat(200);
    call.capture(1000, cards_after).type(200, "\r").type(1000, "6\r");
    EXPECT_EQ(call.run(), 0);

    EXPECT_NE(during_chat.dump().find("HELLO FROM THE SYSOP"), std::string::npos) << during_chat.dump();
    EXPECT_EQ(during_chat.dump().find("ENTER CHOICE"), std::string::npos) << during_chat.dump();
    EXPECT_EQ(menu_after.dump(), menu_before.dump());
    EXPECT_EQ(menu_after.text(48, 16, 1), "3") << menu_after.dump();
    for (int y = 1; y <= 23; ++y) EXPECT_EQ(local_menu.row(y), menu_after.row(y)) << "row " << y;
    EXPECT_EQ(prompt_after.dump().find("HELLO FROM THE SYSOP"), std::string::npos) << prompt_after.dump();
    EXPECT_EQ(prompt_after.text(31, 10, 20), "NUMBER OF PLAYS :  7") << prompt_after.dump();
    EXPECT_EQ(cards_after.dump(), cards_before.dump());
}

// F10 taken as the game begins to draw a screen (the output's look at the
// keyboard, not a key wait) clears the screen for the chat all the same.
// Shift-F1's text, an empty line here, is the Enter that starts the cards;
// F10 behind it is served while they are sent.
TEST_F(SysopAtTheGameTest, AChatBegunWhileTheCardsAreDrawnHasTheScreenToItself) {
    dat = with_line(dat, 97, "");
    start();
    ScreenImage during_chat, cards_after;
    call.type(1000, "1\r").then(1000, [&] {
        m.push_extended(shift_f1);
        m.push_extended(f10);
    });
    call.then(300, [&] { m.push_keys("HELLO FROM THE SYSOP"); }).capture(300, during_chat).then(0, [&] {
        m.push_key(27);
    });
    call.capture(1000, cards_after).type(200, "\r").type(1000, "6\r");
    EXPECT_EQ(call.run(), 0);
    EXPECT_NE(during_chat.dump().find("HELLO FROM THE SYSOP"), std::string::npos) << during_chat.dump();
    // Nothing of the screen the game was leaving or the one it was drawing.
    EXPECT_EQ(during_chat.dump().find("NUMBER OF PLAYS"), std::string::npos) << during_chat.dump();
    EXPECT_EQ(during_chat.dump().find("CARD 1"), std::string::npos) << during_chat.dump();
    EXPECT_NE(cards_after.dump().find("CARD 1"), std::string::npos) << cards_after.dump();
}

// The shell (F5) over a game's screen leaves the caller its message alone
// on a cleared screen while it runs; the screen comes back after it.
TEST_F(SysopAtTheGameTest, DuringTheShellTheCallerSeesItsMessageAloneThenTheScreenComesBack) {
    start();
    ScreenImage during_shell, menu_before, menu_after;
    m.on_command([&](std::string_view, std::string_view) {
        during_shell = test_support::image_of(call.caller().screen());
        during_shell.taken = true;
        return 0;
    });
    call.type(1000, "2").capture(500, menu_before).extended(200, f5).capture(1000, menu_after).type(200, "6\r");
    EXPECT_EQ(call.run(), 0);
    ASSERT_TRUE(during_shell.taken);
    EXPECT_NE(during_shell.dump().find("Sysop exited to DOS at"), std::string::npos) << during_shell.dump();
    EXPECT_EQ(during_shell.dump().find("ENTER CHOICE"), std::string::npos) << during_shell.dump();
    EXPECT_EQ(menu_after.dump(), menu_before.dump());
}

// The sysop's memory line (Alt-B) is the sysop's alone: it stands on the
// sysop's screen until a key comes, whoever types it, and the caller is
// sent nothing meanwhile; the key first has the menu drawn again on both
// screens, then counts as typed.
TEST_F(SysopAtTheGameTest, TheMemoryLineStandsUntilTheNextKeyThenTheScreenComesBack) {
    start();
    ScreenImage menu_before, caller_meanwhile, local_meanwhile, menu_after, local_after;
    std::size_t sent_before = 0, sent_meanwhile = 0;
    call.type(1000, "3").capture(500, menu_before).then(0, [&] { sent_before = call.caller().bytes().size(); });
    call.extended(200, alt_b).capture(3000, caller_meanwhile, &local_meanwhile).then(0, [&] {
        sent_meanwhile = call.caller().bytes().size();
    });
    call.type(200, "5").capture(1000, menu_after, &local_after).type(200, "6\r");
    EXPECT_EQ(call.run(), 0);

    std::string local_text, after_text;
    for (int y = 1; y <= 23; ++y) {
        local_text += local_meanwhile.row(y);
        after_text += local_after.row(y);
    }
    EXPECT_NE(local_text.find("[A"), std::string::npos) << local_meanwhile.dump();
    EXPECT_EQ(caller_meanwhile.dump(), menu_before.dump());
    EXPECT_EQ(sent_meanwhile, sent_before);
    EXPECT_EQ(after_text.find("[A"), std::string::npos) << local_after.dump();
    for (int y = 1; y <= 23; ++y) EXPECT_EQ(local_after.row(y), menu_after.row(y)) << "row " << y;
    EXPECT_EQ(menu_after.text(48, 16, 1), "5") << menu_after.dump();
}

// F9 off blanks the sysop's screen; F9 on again shows the screen the caller
// is on at once, at the menu and at the cards, rather than a blank screen
// until the caller's next screen; the caller's keys count as before.
TEST_F(SysopAtTheGameTest, TheDisplaySwitchedBackOnShowsTheCallersScreenAtOnce) {
    start();
    ScreenImage caller_menu, blank, menu_back, caller_cards, cards_back, chosen;
    call.type(1000, "2").capture(500, caller_menu);
    call.extended(0, f9).capture(500, chosen, &blank).extended(0, f9).capture(1000, chosen, &menu_back);
    call.type(0, "\r").type(1000, "\r").capture(1500, caller_cards);
    call.extended(0, f9).extended(500, f9).capture(1000, chosen, &cards_back);
    call.type(0, "\r").capture(1500, chosen).type(0, "6\r");
    EXPECT_EQ(call.run(), 0);
    for (int y = 1; y <= 23; ++y) EXPECT_EQ(blank.row(y), std::string(80, ' ')) << "row " << y << "\n" << blank.dump();
    for (int y = 1; y <= 23; ++y) EXPECT_EQ(menu_back.row(y), caller_menu.row(y)) << "row " << y << "\n" << menu_back.dump();
    EXPECT_EQ(menu_back.text(48, 16, 1), "2") << menu_back.dump();
    ASSERT_NE(caller_cards.dump().find("CARD 1"), std::string::npos) << caller_cards.dump();
    for (int y = 1; y <= 23; ++y) EXPECT_EQ(cards_back.row(y), caller_cards.row(y)) << "row " << y << "\n" << cards_back.dump();
    EXPECT_NE(chosen.dump().find("ENTER CHOICE"), std::string::npos) << "the Enter at the cards counted\n" << chosen.dump();
}

// Alt-M on a board with no node status file shows nothing, so nothing is
// drawn again either: the caller's next key at the menu is answered as
// ever, without the whole menu sent again first (seconds on a slow line).
TEST_F(SysopAtTheGameTest, AnEmptyNodeListLeavesTheScreenAsItIs) {
    constexpr uint8_t alt_m = 0x32;
    start();
    std::size_t sent_before = 0;
    ScreenImage chosen;
    call.extended(1000, alt_m).then(500, [&] { sent_before = call.caller().bytes().size(); });
    call.type(0, "4").capture(500, chosen).type(200, "6\r");
    EXPECT_EQ(call.run(), 0);
    std::string answer = call.caller().bytes().substr(sent_before, 40);
    EXPECT_EQ(answer.find("\x1b[2J"), std::string::npos) << answer;
    EXPECT_EQ(chosen.text(48, 16, 1), "4") << chosen.dump();
}

// A call with less than five minutes left is warned at the game's screens
// too, which never wait in the prompts' line editor: the warning stands
// on the menu until the caller's key, the menu then comes back with the
// key taken, and the next minute's warning comes as the minute turns,
// while the caller still sits at the menu.  At the cards the same: the
// caller's Enter brings the cards back and then counts, to the menu.
TEST_F(SysopAtTheGameTest, TheDisconnectWarningReachesTheGamesScreensAndStandsUntilAKey) {
    drop.pcb.time_allowed = 3;
    drop.pcb.minutes_left = 3;
    start();
    ScreenImage warned, still, back, next, at_cards, menu_again;
    // The clock starts at a minute's turn: the minutes left change every
    // 60 s of the call; the next warning is on the screen within a second
    // of the turn.  A value that changed before the screen's wait began
    // is warned of at the wait's first second with work, its second 2.
    call.capture(3500, warned).capture(8500, still).type(3000, "4");
    call.capture(1000, back).capture(45000, next);
    call.type(0, "1\r").type(1000, "\r").capture(59000, at_cards).type(0, "\r").capture(1000, menu_again);
    call.type(0, "6\r");
    EXPECT_EQ(call.run(), 0);
    ASSERT_TRUE(menu_again.taken);
    const std::string warning = "Warning: Automatic disconnect in (";
    std::size_t at = warned.dump().find(warning);
    ASSERT_NE(at, std::string::npos) << warned.dump();
    EXPECT_NE(warned.dump().find("PICK LOTTO NUMBERS"), std::string::npos) << "over the menu\n" << warned.dump();
    EXPECT_NE(still.dump().find(warning), std::string::npos) << "not wiped unread\n" << still.dump();
    EXPECT_EQ(back.dump().find(warning), std::string::npos) << back.dump();
    EXPECT_EQ(back.text(48, 16, 1), "4") << "the menu back with the key taken\n" << back.dump();
    std::size_t again = next.dump().find(warning);
    ASSERT_NE(again, std::string::npos) << "the next minute's warning\n" << next.dump();
    int first = std::stoi(warned.dump().substr(at + warning.size()));
    int second = std::stoi(next.dump().substr(again + warning.size()));
    EXPECT_EQ(second, first - 1);
    EXPECT_NE(at_cards.dump().find(warning), std::string::npos) << at_cards.dump();
    EXPECT_NE(at_cards.dump().find("CARD 5"), std::string::npos) << at_cards.dump();
    EXPECT_NE(menu_again.dump().find("MENU ITEMS"), std::string::npos) << menu_again.dump();
}

// A call whose time is used up says so on the farewell screen, where the
// caller can read it for the farewell's seconds.
TEST_F(SysopAtTheGameTest, TheReasonACallEndsStandsOnTheFarewellScreen) {
    drop.pcb.time_allowed = 1;
    drop.pcb.minutes_left = 1;
    start();
    ScreenImage farewell;
    call.capture(61000, farewell);
    EXPECT_EQ(call.run(), 0);
    ASSERT_TRUE(farewell.taken);
    EXPECT_NE(farewell.row(10).find("Time Limit Exceeded!"), std::string::npos) << farewell.dump();
    EXPECT_NE(farewell.row(12).find("Returning you to"), std::string::npos) << farewell.dump();
}

// The question of the input file (Alt-I) over the menu: answered with a
// word the sysop's translation file turns into a display file, or into a
// program that leaves a result text, what was shown stands on both
// screens until the next key, which brings the menu back and counts (the
// menu used to be drawn over it at once); answered with nothing, the menu
// comes back at once.
TEST_F(SysopAtTheGameTest, WhatTheInputFileQuestionsAnswerShowedStandsToBeRead) {
    struct Case {
        const char* answer;
        const char* shown;  // nullptr: nothing but the question
    };
    const Case cases[] = {
        {"news\r", "THE BOARD MOVES ON FRIDAY"},
        {"run\r", "THE PROGRAM HAS DONE ITS WORK"},
        {"\r", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        CaseCall own;
        start(own, {{"C:\\DOOR\\LNTXMORE", "0 NEWS DISP-NEWS.TXT\r\n0 RUN EXEC-RESULT.BAT\r\n"},
                    {"C:\\DOOR\\NEWS.TXT", "THE BOARD MOVES ON FRIDAY\r\n"},
                    {"C:\\PCB\\FSEC", source_file("demo/PCB/FSEC")}});
        own.machine.on_command([&](std::string_view, std::string_view) {
            own.machine.write_file("C:\\$DOOR.RES", "THE PROGRAM HAS DONE ITS WORK\r\n");
            return 0;
        });
        ScreenImage after, local_after, menu_back;
        own.run.extended(1000, alt_i).type(500, c.answer).capture(1500, after, &local_after);
        own.run.type(0, "4").capture(1000, menu_back).type(0, "6\r");
        EXPECT_EQ(own.run.run(), 0);
        if (c.shown != nullptr) {
            EXPECT_NE(after.dump().find(c.shown), std::string::npos) << after.dump();
            EXPECT_NE(local_after.dump().find(c.shown), std::string::npos) << local_after.dump();
            EXPECT_EQ(menu_back.dump().find(c.shown), std::string::npos) << menu_back.dump();
        } else {
            EXPECT_EQ(after.dump().find("Input from what file"), std::string::npos) << after.dump();
            EXPECT_NE(after.dump().find("MENU ITEMS"), std::string::npos) << after.dump();
        }
        EXPECT_EQ(menu_back.text(48, 16, 1), "4") << menu_back.dump();
    }
}

}  // namespace

// A sysop's key that comes while the screen waits to come back (after
// another node's chat request, the node list, the memory line) brings it
// back first and then acts: the node list it shows stands on both screens
// until the next key, which brings the menu back and counts.  It used to
// be run by the drawing of the menu it brought back, which drew over the
// list at once.
TEST_F(SysopAtTheGameTest, TheNodeListAfterWhatTheConsoleShowedStandsToBeRead) {
    constexpr uint8_t alt_m = 0x32;
    struct Case {
        const char* what;
        uint8_t first;  // the sysop's key that shows something first; 0: node 2's chat request does
    };
    const Case cases[] = {
        {"after a chat request", 0},
        {"after the node list", alt_m},
        {"after the memory line", alt_b},
    };
    dat = with_line(dat, 41, "C:\\PCB\\PCBSTAT.DAT");
    dat = with_line(dat, 90, "-1");
    dat = with_line(dat, 91, "1");
    dat = with_line(dat, 93, "1");
    // Only the list has this text; the chat request names the node's caller too.
    const std::string listed = "*Available for Chat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = word(145) + word(10) + word(104) + std::string(4, '\0');
        file[8] = 0x03;  // nodes 1 and 2 are active
        file += node_record('D', c.first == 0 ? 2 : 0, "JOHN DOE");
        file += node_record('A', 0, "ROBERT JONES");
        file += std::string(8 * 104, '\0');
        CaseCall own;
        start(own, {{"C:\\PCB\\PCBSTAT.XXX", file}});
        ScreenImage before, caller_list, local_list, menu_back;
        own.run.type(1000, "3");
        if (c.first == 0)
            own.run.capture(41000, before);
        else
            own.run.extended(500, c.first);
        own.run.extended(500, alt_m).capture(1500, caller_list, &local_list);
        own.run.type(0, "4").capture(1000, menu_back).type(0, "6\r");
        EXPECT_EQ(own.run.run(), 0);
        if (c.first == 0) {
            EXPECT_NE(before.dump().find("wants to CHAT"), std::string::npos) << before.dump();
        }
        EXPECT_NE(caller_list.dump().find(listed), std::string::npos) << caller_list.dump();
        EXPECT_NE(local_list.dump().find(listed), std::string::npos) << local_list.dump();
        EXPECT_EQ(menu_back.dump().find("ROBERT JONES"), std::string::npos) << menu_back.dump();
        EXPECT_EQ(menu_back.text(48, 16, 1), "4") << menu_back.dump();
    }
}
