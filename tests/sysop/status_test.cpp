// The status area's four views as the sysop sees them (golden rows of the
// local screen), the display switch blanking the screen, and what each
// sysop key does to the call switches, the caller's time and input, and
// the drop file the board gets back.
#include <cstdio>

#include "board/board_files.h"
#include "board/time_limits.h"
#include "door/shutdown.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/utilities.h"
#include "sysop/sysop_fixture.h"
#include "sysop/sysop_keys.h"
#include "terminal/guards.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/status_area.h"

namespace sysop_test {
namespace {

using board_test::DropFile;

constexpr uint8_t f3 = 0x3D, f4 = 0x3E, f7 = 0x41, f9 = 0x43, up = 0x48, down = 0x50;
constexpr uint8_t home = 0x47, pgup = 0x49, pgdn = 0x51;
constexpr uint8_t alt_b = 0x30, alt_f = 0x21, alt_m = 0x32, alt_n = 0x31, alt_p = 0x19, alt_x = 0x2D;
constexpr uint8_t shift_f3 = 0x56;

class StatusTest : public SysopTest {};

TEST_F(StatusTest, NormalViewOnAMultiNodeBoardWithEverySwitchOn) {
    dat(90) = "-1";
    dat(91) = "3";
    DropFile drop;
    drop.pcb.sysop_flag = 'X';
    DropFile::set(drop.pcb.printer, "-1");
    DropFile::set(drop.pcb.page_bell, "-1");
    remote_call(drop);
    output().printer_echo = true;
    open_debug_log();
    draw_status(StatusView::normal);

    EXPECT_EQ(row(24), full("3 (28800E) JOHN DOE - SPRINGFIELD, IL" + std::string(21, ' ') + "DRAWPICK 10:00X10:00 "));
    EXPECT_EQ(row(25), full(" (06-12-94)  #On=57  Sec0=20  Up=3/50k  Dn=41/9216k  (PBA)PF     0 (Home)=Help "));
    EXPECT_EQ(row(24).find("DRAWPICK") + 8, 66u) << "the program name ends in column 66";
    EXPECT_EQ(attr(1, 24), 0x0F) << "the node number stands out of the reverse bar";
    EXPECT_EQ(attr(3, 24), 0x70);
    EXPECT_EQ(attr(73, 24), 0xF0) << "the sysop flag blinks";
    EXPECT_EQ(attr(74, 24), 0x70);
    EXPECT_EQ(attr(79, 25), 0x70);
}

// A program name too long for the room after the city moves the cursor
// back and overwrites the city; a caller of security level 0 gets no
// counters, only the switches.
TEST_F(StatusTest, ALongProgramNameOverwritesTheCityAndLevelZeroShowsNoCounters) {
    DropFile drop;
    DropFile::set(drop.pcb.full_name, "JOHN JACOB JINGLEHEIMER");
    remote_call(drop);
    start_state().program_name = "LOTTERY-PICKER-DELUX";
    board().security_level = 0;
    draw_status(StatusView::normal);

    EXPECT_EQ(row(24), full(" (28800E) JOHN JACOB JINGLEHEIMER - SPRINGFIELLOTTERY-PICKER-DELUX 10:00 10:00 "));
    EXPECT_EQ(row(25), full("  (A)" + std::string(60, ' ') + "0 (Home)=Help "));
}

TEST_F(StatusTest, HomeShowsTheLegendUntilTheInputWaitRedrawsTheNormalView) {
    remote_call();
    sysop_key(home);
    EXPECT_EQ(row(24), full("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.5"));
    EXPECT_EQ(row(25), full("  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat "));

    // The key reader's wait (a caller's key 40 seconds in) and a timed
    // wait as the game's screens use it; the status rows are looked at on
    // the way.
    for (bool timed : {false, true}) {
        sysop_key(home);
        std::string at_one_second, at_three_seconds;
        m.at(1000, [&] { at_one_second = row(24); });
        m.at(3000, [&] { at_three_seconds = row(24); });
        if (timed) {
            EXPECT_EQ(read_key_within(30000), no_key);
        } else {
            m.at(40000, [&] { line.send("x"); });
            EXPECT_EQ(read_key(), 'x');
        }
        EXPECT_NE(at_one_second.find("Alt-"), std::string::npos) << at_one_second;
        EXPECT_NE(at_three_seconds.find("JOHN DOE"), std::string::npos) << (timed ? "timed: " : "") << at_three_seconds;
        EXPECT_EQ(status_state().last_status_view, StatusView::normal);
    }
}

TEST_F(StatusTest, CallerDetailsShowPhonesExpiryAndCommentsButNeverThePassword) {
    remote_call();
    const std::string password = "LUCKY7";
    DropFile::set(board().user.password, password);
    sysop_key(pgdn);

    EXPECT_EQ(row(24), full("  555-014-2200  /  555-014-2201   E/D: 991231  P/W: ************"));
    EXPECT_EQ(row(25), full("  C1: Plays Lotto every week           C2:"));
    EXPECT_EQ(row(24).find(password), std::string::npos);
    EXPECT_EQ(row(25).find(password), std::string::npos);
}

// PgUp pages through the conference map seventy conferences at a time and
// starts again after the highest; a conference is marked in the areas row
// under its column when the caller is a member, blinking when so flagged.
TEST_F(StatusTest, PgUpPagesTheConferenceMapOverConference150) {
    remote_call();
    board().highest_conference = 150;
    StatusState& st = status_state();
    st.conference_flags[3] = 0x80;
    st.conference_flags[12] = 0x81;
    st.conference_flags[75] = 0x80;
    st.conference_flags[140] = 0x80;

    struct Page {
        const char* ruler;
        const char* areas;
    };
    const Page pages[] = {
        {"       m.........1.........2.........3.........4.........5.........6.........",
         " areas:    3        2"},
        {"       7.........8.........9........10........11........12........13.........",
         " areas:      5"},
        {"      14........15", " areas: 0"},
        {"       m.........1.........2.........3.........4.........5.........6.........",
         " areas:    3        2"},
    };
    for (const Page& p : pages) {
        sysop_key(pgup);
        EXPECT_EQ(row(24), full(p.ruler)) << "page from " << st.map_first_conference;
        EXPECT_EQ(row(25), full(p.areas)) << "page from " << st.map_first_conference;
    }
    sysop_key(pgup);
    sysop_key(pgup);
    EXPECT_EQ(st.map_first_conference, 140);
    sysop_key(pgup);
    EXPECT_EQ(attr(21, 25), 0xF0) << "conference 12 blinks";
    EXPECT_EQ(attr(12, 25), 0x70);
    EXPECT_EQ(attr(7, 24), 0x70) << "the ruler is in reverse from the node field on";
}

TEST_F(StatusTest, TheDisplaySwitchOffBlanksTheScreenAndKeepsOutputOffIt) {
    remote_call();
    show("MIRRORED TEXT");
    sysop_key(f9);
    EXPECT_EQ(std::string(board().pcb.display, 2), " 0");
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(row(y), full("")) << "row " << y;
    EXPECT_EQ(platform::console().cursor_y(), 26) << "the cursor is parked below the screen";

    show("UNSEEN");
    draw_status(StatusView::normal);
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(row(y), full("")) << "row " << y;
    EXPECT_NE(line.sent().find("UNSEEN"), std::string::npos) << "the caller still gets everything";

    sysop_key(f9);
    show("SEEN AGAIN");
    EXPECT_NE(row(1).find("SEEN AGAIN"), std::string::npos) << row(1);
    EXPECT_NE(row(24).find("JOHN DOE"), std::string::npos);
}

// Each switch key turns its switch over (twice puts it back); the status
// line shows the switches, and the drop file the door writes back for the
// board holds them.
TEST_F(StatusTest, SwitchKeysTurnTheDropFileSwitchesOverAndTheBoardGetsThemBack) {
    remote_call();
    PcbSys& p = board().pcb;
    struct Switch {
        uint8_t key;
        char* field;
        const char* before;
    };
    const Switch switches[] = {
        {f3, p.printer, " 0"},
        {f4, p.page_bell, " 0"},
        {f7, p.caller_alarm, "-1"},
    };
    for (const Switch& s : switches) {
        ASSERT_EQ(std::string(s.field, 2), s.before);
        sysop_key(s.key);
        EXPECT_EQ(std::string(s.field, 2), std::string(s.before) == "-1" ? " 0" : "-1") << int(s.key);
        sysop_key(s.key);
        EXPECT_EQ(std::string(s.field, 2), s.before) << int(s.key);
        sysop_key(s.key);
    }
    sysop_key(alt_n);
    sysop_key(alt_p);
    EXPECT_TRUE(output().printer_echo);
    EXPECT_FALSE(board().ansi_mode);
    sysop_key(alt_p);
    EXPECT_FALSE(output().printer_echo);
    EXPECT_FALSE(board().ansi_mode) << "graphics stay off once the printer echo was on";
    EXPECT_NE(row(25).find("  (PB)     "), std::string::npos) << row(25);

    EXPECT_EQ(exit_code_of([] { end_door(); }), 0);
    PcbSys back = drop_file_back();
    EXPECT_EQ(std::string(back.printer, 2), "-1");
    EXPECT_EQ(std::string(back.page_bell, 2), "-1");
    EXPECT_EQ(std::string(back.caller_alarm, 2), " 0");
    EXPECT_EQ(back.sysop_flag, 'N');
    EXPECT_EQ(back.graphics, 'N');
}

TEST_F(StatusTest, AltNAndAltXTurnTheSysopFlagOverEachToItsOwnLetter) {
    remote_call();
    struct Case {
        char before;
        uint8_t key;
        char after;
    };
    const Case cases[] = {
        {'X', alt_n, 'N'}, {'N', alt_n, ' '}, {' ', alt_n, 'N'},
        {'N', alt_x, 'X'}, {'X', alt_x, ' '}, {' ', alt_x, 'X'},
    };
    for (const Case& c : cases) {
        board().pcb.sysop_flag = c.before;
        sysop_key(c.key);
        EXPECT_EQ(board().pcb.sysop_flag, c.after) << "'" << c.before << "' key " << int(c.key);
        EXPECT_EQ(row(24)[72], c.after) << "shown in column 73";
    }
}

// Up gives five minutes; Down takes five while five or more are left and
// one below that.
TEST_F(StatusTest, TimeKeysGiveAndTakeMinutes) {
    remote_call();
    PcbSys& p = board().pcb;
    struct Case {
        int16_t allowed;
        uint8_t key;
        int16_t left_after;
    };
    const Case cases[] = {{60, up, 65}, {5, down, 0}, {4, down, 3}, {6, down, 1}};
    for (const Case& c : cases) {
        p.time_allowed = c.allowed;
        p.credit_minutes = 0;
        sysop_key(c.key);
        EXPECT_EQ(minutes_left(), c.left_after) << c.allowed << " minutes, key " << int(c.key);
    }
}

TEST_F(StatusTest, ShiftF3StuffsItsFunctionKeyTextAndEnterIntoTheNextPrompt) {
    dat(99) = "R";
    remote_call();
    output().type_ahead = "typed before";
    sysop_key(shift_f3);
    EXPECT_EQ(output().type_ahead, "R\r");
    ask_none("Your choice?");
    EXPECT_EQ(prompt_state().pending_input, "R");
    EXPECT_NE(line.sent().find("Your choice?"), std::string::npos);
}

// Every sysop key, those without an action too, gives the caller a fresh
// count of input errors.
TEST_F(StatusTest, AnySysopKeyStartsTheInputErrorCountAgain) {
    remote_call();
    for (uint8_t key : {uint8_t(0x3B), f3, home, uint8_t(0x99)}) {
        count_input_error(5);
        count_input_error(5);
        ASSERT_EQ(error_state().input_error_count, 2);
        sysop_key(key);
        EXPECT_EQ(error_state().input_error_count, 0) << int(key);
    }
}

TEST_F(StatusTest, AltFOpensAndClosesTheDebugLog) {
    remote_call();
    sysop_key(alt_f);
    EXPECT_TRUE(error_state().debug_log_open);
    EXPECT_NE(row(25).find(")F "), std::string::npos) << row(25);
    show_line("INTO THE LOG");
    sysop_key(alt_f);
    EXPECT_FALSE(error_state().debug_log_open);
    EXPECT_NE(m.read_file(error_state().debug_log_name).find("INTO THE LOG"), std::string::npos);
}

// Alt-M's node list has the prompt drawn again; a board without a node
// status file shows no list, and nothing is drawn again.
TEST_F(StatusTest, AltMAsksForThePromptToBeDrawnAgain) {
    remote_call();
    output().line_count = 1;
    sysop_key(alt_m);
    EXPECT_FALSE(output().redraw_at_next_key) << "no node status file, no list";
    m.write_file("C:\\PCB\\PCBSTAT.XXX", std::string(8, '\0'));
    savestr(board().config.node_status_file, "C:\\PCB\\PCBSTAT.XXX");
    sysop_key(alt_m);
    EXPECT_TRUE(output().redraw_at_next_key);
    // A prompt's wait draws its line again at once.
    EXPECT_EQ(read_key(), key_ctrl_k);
    EXPECT_EQ(output().line_count, 2000);
}

// The memory line: the largest free DOS block, the pool, what is taken of
// it in bytes and blocks, the blocks taken since the start, the stack left
// and the largest free heap block.
TEST_F(StatusTest, AltBWritesTheMemoryFiguresAtTheCursor) {
    remote_call();
    m.set_pool_bytes(100000);
    DosBlock a, b;
    dos_getmem(a, 1000);
    dos_getmem(b, 2000);
    dos_freemem(a);
    console_goto(1, 5);
    sysop_key(alt_b);
    dos_freemem(b);

    std::string text = row(5) + row(6);
    // "[A...]S/H": seven figures.
    unsigned long got[8] = {};
    std::size_t at = text.find("[A");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "[A%lu/B%lu/R%lu/T%lu/L%lu]%lu/%lu", &got[1], &got[2], &got[3], &got[4],
                          &got[5], &got[6], &got[7]),
              7)
        << text;
    // 6250 paragraphs, 63 of them free before the block of 125 taken.
    EXPECT_EQ(got[1], (6250u - 63 - 125) * 16) << "the free block after the one taken";
    EXPECT_EQ(got[2], 100000u);
    EXPECT_EQ(got[3], 2000u);
    EXPECT_EQ(got[4], 1u);
    EXPECT_EQ(got[5], 2u);
    EXPECT_GT(got[6], 1000u);
    EXPECT_EQ(got[7], platform::memory().heap_max_free());
}

}  // namespace
}  // namespace sysop_test
