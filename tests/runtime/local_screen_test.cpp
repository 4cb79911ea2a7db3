// The local screen: start-up geometry, the ANSI interpreter's commands on
// the cells of the sim console, sequences split between writes, standard
// output's buffering, and the console operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/cell_screen.h"
#include "platform/sim.h"
#include "runtime/local_screen.h"
#include "runtime/text_files.h"

namespace {

using platform::sim::Machine;

// A fresh machine with every part at its start values and the local screen
// initialised (a 25-row colour screen unless the test sets it up first).
struct Screen {
    Machine m;
    Screen() { reset_program_state(); }
    void init() { init_local_screen(); }
    uint8_t attr() { return platform::console().text_attr(); }
    std::string row(int y) { return m.screen_row(y); }
};

// Everything a byte stream leaves on the screen: cells, cursor, attribute.
struct Snapshot {
    std::vector<uint8_t> chars, attrs;
    int x, y;
    uint8_t attr;
    bool cursor_moved;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    Snapshot s;
    platform::Console& con = platform::console();
    for (int y = 1; y <= con.rows(); ++y) {
        for (int x = 1; x <= 80; ++x) {
            s.chars.push_back(con.cell(x, y).ch);
            s.attrs.push_back(con.cell(x, y).attr);
        }
    }
    s.x = con.where_x();
    s.y = con.where_y();
    s.attr = con.text_attr();
    s.cursor_moved = local_screen().cursor_moved;
    return s;
}

}  // namespace

TEST(LocalScreenStart, ChoosesOutputModeAndScreenHeight) {
    struct Case {
        const char* pcb;    // nullptr: not set
        const char* ovcrt;  // nullptr: not set
        int rows;
        bool ega_vga;
        bool direct_video;
        int text_rows;
    };
    const Case cases[] = {
        {nullptr, nullptr, 25, true, true, 23},
        {nullptr, nullptr, 50, true, true, 48},
        {nullptr, nullptr, 50, false, true, 23},  // no EGA/VGA: the height is not asked
        {"/BIO", nullptr, 50, true, false, 23},   // BIOS output: the height is not asked
        {"/E:3 /BIOS", nullptr, 50, true, false, 23},
        {"/E:3", nullptr, 50, true, true, 48},
        {nullptr, "1", 50, true, false, 23},
        {nullptr, "", 50, true, true, 48},  // set but empty does not count
    };
    for (const Case& c : cases) {
        Screen s;
        if (c.pcb) s.m.set_env("PCB", c.pcb);
        if (c.ovcrt) s.m.set_env("OVCRT", c.ovcrt);
        s.m.set_rows(c.rows);
        s.m.set_ega_vga(c.ega_vga);
        s.init();
        SCOPED_TRACE(std::string("PCB=") + (c.pcb ? c.pcb : "-") + " OVCRT=" + (c.ovcrt ? c.ovcrt : "-") +
                     " rows=" + std::to_string(c.rows));
        EXPECT_EQ(local_screen().direct_video, c.direct_video);
        EXPECT_EQ(local_screen().text_rows, c.text_rows);
        platform::Console& con = platform::console();
        EXPECT_EQ(con.window_y1(), 1);
        EXPECT_EQ(con.window_y2(), c.text_rows + 2);  // the full window
        EXPECT_EQ(con.window_x2(), 80);
    }
}

TEST(LocalScreenStart, KeepsTheColoursOfTheConsoleAttribute) {
    Screen s;
    platform::console().set_text_attr(0x1E);  // yellow on blue, intensity on
    s.init();
    EXPECT_EQ(local_screen().foreground, 6);
    EXPECT_EQ(local_screen().background, 1);
    local_ansi_driver("\x1b[5m");  // blink added to the kept colours and the intensity
    EXPECT_EQ(s.attr(), 0x9E);
}

TEST(LocalAnsiDriver, PlainTextAndControlBytesGoToTheConsole) {
    Screen s;
    s.init();
    local_ansi_driver("Hello\r\nWorld\a\bD");
    EXPECT_EQ(s.row(1).substr(0, 6), "Hello ");
    EXPECT_EQ(s.row(2).substr(0, 6), "WorlD ");
    EXPECT_EQ(s.m.bells(), 1);
    local_ansi_driver("");  // nothing to do
    EXPECT_EQ(platform::console().where_x(), 6);
}

TEST(LocalAnsiDriver, ClearCommandsClearTheWindowInTheCurrentAttribute) {
    for (const char* clear : {"\x1b[2J", "\x1b[J", "\x1b[0J"}) {
        Screen s;
        s.init();
        local_ansi_driver(std::string(80 * 25 - 1, 'x'));
        text_window(23);
        local_ansi_driver("\x1b[1;44m\x1b[5;5H");
        local_screen().cursor_moved = false;
        local_ansi_driver(clear);
        SCOPED_TRACE(clear + 1);
        EXPECT_EQ(s.row(1), std::string(80, ' '));
        EXPECT_EQ(s.row(23), std::string(80, ' '));
        EXPECT_EQ(s.m.screen_cell(80, 23).attr, 0x1F);
        EXPECT_EQ(s.row(24), std::string(80, 'x'));  // the status rows stay
        EXPECT_EQ(console_x(), 1);
        EXPECT_EQ(console_y(), 1);
        EXPECT_FALSE(local_screen().cursor_moved);
    }
}

TEST(LocalAnsiDriver, ClearToEndOfLineStopsAtTheWindowEdge) {
    Screen s;
    s.init();
    local_ansi_driver(std::string(80 * 3, '.'));
    console_window(1, 1, 40, 23);
    local_ansi_driver("\x1b[2;31H\x1b[K");
    EXPECT_EQ(s.row(2).substr(28, 14), "..          ..");
    EXPECT_EQ(console_x(), 31);
    EXPECT_EQ(console_y(), 2);
}

TEST(LocalAnsiDriver, CursorCommandsMoveInsideTheWindowAndSetCursorMoved) {
    struct Case {
        int x, y;  // start
        const char* seq;
        int want_x, want_y;
    };
    const Case cases[] = {
        {1, 1, "\x1b[10;20H", 20, 10},
        {5, 5, "\x1b[H", 1, 1},
        {5, 5, "\x1b[0;0H", 1, 1},
        {5, 5, "\x1b[;7H", 7, 1},  // an empty first parameter counts as 1
        {5, 5, "\x1b[7f", 1, 7},
        {5, 5, "\x1b[24;1H", 5, 5},  // below the 23-row window: no move
        {5, 5, "\x1b[3;81H", 5, 5},
        {70, 4, "\x1b[99C", 70, 4},  // past the right edge: no move
        {70, 4, "\x1b[99D", 1, 4},   // past the left edge: stops at it
        {70, 4, "\x1b[C", 71, 4},
        {70, 4, "\x1b[3D", 67, 4},
        {5, 2, "\x1b[5A", 5, 1},
        {5, 2, "\x1b[A", 5, 1},
        {5, 2, "\x1b[21B", 5, 23},
        {5, 2, "\x1b[22B", 5, 2},
        {5, 2, "\x1b[300B", 5, 2},  // 300 counts as 255
    };
    for (const Case& c : cases) {
        Screen s;
        s.init();
        text_window(23);
        console_goto(int16_t(c.x), int16_t(c.y));
        local_screen().cursor_moved = false;
        local_ansi_driver(c.seq);
        SCOPED_TRACE(c.seq + 1);
        EXPECT_EQ(console_x(), c.want_x);
        EXPECT_EQ(console_y(), c.want_y);
        EXPECT_TRUE(local_screen().cursor_moved);
    }
}

TEST(LocalAnsiDriver, SaveAndRestoreTheCursor) {
    Screen s;
    s.init();
    local_ansi_driver("\x1b[10;10H\x1b[u");  // nothing saved yet: column 1, row 1
    EXPECT_EQ(console_x(), 1);
    EXPECT_EQ(console_y(), 1);
    local_ansi_driver("\x1b[3;5H\x1b[s\x1b[20;60HX");
    local_screen().cursor_moved = false;
    local_ansi_driver("\x1b[u*");
    EXPECT_TRUE(local_screen().cursor_moved);
    EXPECT_EQ(s.row(3).substr(4, 1), "*");
    EXPECT_EQ(s.row(20).substr(59, 1), "X");
}

TEST(LocalAnsiDriver, SetAttributes) {
    struct Case {
        const char* before;  // sent first
        const char* seq;
        uint8_t want;
    };
    const Case cases[] = {
        {"", "\x1b[1;33;44m", 0x1E},
        {"", "\x1b[500m", 0x07},  // counts as 255: ignored
        {"", "\x1b[;m", 0x0F},    // an empty parameter counts as 1: bold
        {"", "\x1b[1;5;31m", 0x8C},
        {"", "\x1b[30;47m", 0x70},
        {"", "\x1b[47m", 0x77},  // the kept foreground stays
        {"", "\x1b[2;4;7;8;38;48;49;90m", 0x07},  // values outside the table are ignored
        {"\x1b[1;5;32;41m", "\x1b[0m", 0x07},
        {"\x1b[1;5;32;41m", "\x1b[0;36m", 0x03},  // reset, then a colour
        {"\x1b[36m", "\x1b[1m", 0x0B},            // the kept colour stays
        {"\x1b[1;34;42m", "\x1b[m", 0x29},        // no parameter: nothing changes
        // Ten 1s fill the parameters: 33, the eleventh, is dropped.
        {"", "\x1b[1;1;1;1;1;1;1;1;1;1;33m", 0x0F},
        {"", "\x1b[33;1;1;1;1;1;1;1;1;44m", 0x1E},  // ten parameters all count
    };
    for (const Case& c : cases) {
        Screen s;
        s.init();
        local_ansi_driver(c.before);
        local_ansi_driver(c.seq);
        SCOPED_TRACE(c.seq + 1);
        EXPECT_EQ(s.attr(), c.want);
        local_ansi_driver("A");
        EXPECT_EQ(s.m.screen_cell(1, 1).attr, c.want);
    }
}

TEST(LocalAnsiDriver, EmptyAttributeSequenceLeavesAnotherPartsColourAlone) {
    Screen s;
    s.init();
    colour_reverse();
    local_ansi_driver("\x1b[m");
    EXPECT_EQ(s.attr(), 0x70);
    local_ansi_driver("\x1b[1m");  // the kept colours, bold from the console
    EXPECT_EQ(s.attr(), 0x0F);
}

TEST(LocalAnsiDriver, MonochromeKeepsBackgroundsBlack) {
    struct Case {
        const char* seq;
        uint8_t want;
    };
    const Case cases[] = {
        {"\x1b[34;40m", 0x01},    // black background stays
        {"\x1b[37;44m", 0x07},    // background below foreground: black
        {"\x1b[1;31;46m", 0x0C},  // red 4 over cyan 3: black background
        {"\x1b[30;47m", 0x07},    // reverse becomes normal
        {"\x1b[32;46m", 0x07},    // green 2 under cyan 3: white on black
        {"\x1b[5;33;43m", 0x87},  // equal colours: white on black
    };
    for (const Case& c : cases) {
        Screen s;
        s.m.set_video_mode(7);
        s.init();
        local_ansi_driver(c.seq);
        SCOPED_TRACE(c.seq + 1);
        EXPECT_EQ(s.attr(), c.want);
    }
    Screen colour;
    colour.init();
    local_ansi_driver("\x1b[30;47m");
    EXPECT_EQ(colour.attr(), 0x70);
}

TEST(LocalAnsiDriver, SequenceSplitAtAnyOffsetActsAsOneWrite) {
    // Colours, a move, a clear to the end of the line, a sequence whose
    // second byte is not "[" (it is skipped all the same), an unknown
    // letter, and text around them.
    const std::string stream =
        "ab\x1b[1;31mcd\x1b[5;20Hef\x1b[K\x1b"
        "D5mgh\x1b[12;40x\x1b[44;37mij\r\n\x1b[2Ck";
    Snapshot whole;
    {
        Screen s;
        s.init();
        local_ansi_driver(std::string(80, '-'));
        local_ansi_driver(stream);
        whole = snapshot();
    }
    EXPECT_EQ(whole.attr, 0x9F);  // bold, blink from the "ESC D" sequence, white on blue
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        Screen s;
        s.init();
        local_ansi_driver(std::string(80, '-'));
        local_ansi_driver(std::string_view(stream).substr(0, cut));
        local_ansi_driver(std::string_view(stream).substr(cut));
        EXPECT_TRUE(snapshot() == whole) << "split after byte " << cut;
    }
}

TEST(LocalAnsiDriver, SequenceSplitAcrossThreeWrites) {
    Screen s;
    s.init();
    local_ansi_driver("x\x1b[1;3");
    local_ansi_driver("");
    local_ansi_driver("1m");
    local_ansi_driver("y\x1b[2;1HZ");
    EXPECT_EQ(s.row(1).substr(0, 2), "xy");
    EXPECT_EQ(s.m.screen_cell(2, 1).attr, 0x0C);
    EXPECT_EQ(s.row(2).substr(0, 1), "Z");
}

TEST(LocalAnsiDriver, ScrollsOnlyTheCallerWindow) {
    Screen s;
    s.init();
    console_goto(1, 24);
    local_ansi_driver("status 1\r\nstatus 2");
    text_window(23);
    console_goto(1, 23);
    local_ansi_driver("line a\r\nline b\x1b[1;1H\x1b[Atop");
    EXPECT_EQ(s.row(21).substr(0, 6), "      ");
    EXPECT_EQ(s.row(22).substr(0, 6), "line a");
    EXPECT_EQ(s.row(23).substr(0, 6), "line b");
    EXPECT_EQ(s.row(24).substr(0, 8), "status 1");
    EXPECT_EQ(s.row(25).substr(0, 8), "status 2");
    EXPECT_EQ(s.row(1).substr(0, 3), "top");
}

TEST(LocalAnsiDriver, HandsEachTextRunToTheConsoleInOnePiece) {
    // A console that records what it is given.
    struct Recording : platform::CellScreen {
        std::vector<std::string> writes;
        int flushes = 0;
        void write(std::string_view bytes) override {
            writes.emplace_back(bytes);
            CellScreen::write(bytes);
        }
        void flush() override { ++flushes; }
    };
    Screen s;
    Recording con;
    platform::Console* machine_console = &platform::console();
    platform::set_console(&con);
    init_local_screen();
    con.flushes = 0;
    local_ansi_driver(std::string(300, 'a') + "\x1b[1mbb\x1b[K\x1b[2Jccc");
    EXPECT_EQ(con.writes, (std::vector<std::string>{std::string(300, 'a'), "bb", "ccc"}));
    EXPECT_EQ(con.flushes, 1);  // one flush for the whole write
    platform::set_console(machine_console);
}

TEST(StandardOutput, WritesReachTheDriverInStatementsAndBufferPieces) {
    Screen s;
    s.init();
    stdout_write("abc");  // shown when the statement ends
    EXPECT_EQ(s.row(1).substr(0, 4), "abc ");
    EXPECT_EQ(standard_output().buf_pos, 0);
    stdout_writeln("def");
    stdout_write("g");
    EXPECT_EQ(s.row(1).substr(0, 7), "abcdef ");
    EXPECT_EQ(s.row(2).substr(0, 2), "g ");
    // A long statement with a sequence across the 128-byte buffer's edge.
    // The sequence starts at byte 125 of the statement.
    stdout_write("\x1b[3;1H" + std::string(118, 'x') + "\x1b[1;33;44my" + std::string(200, 'z'));
    EXPECT_EQ(s.row(3), std::string(80, 'x'));
    EXPECT_EQ(s.row(4).substr(37, 3), "xyz");
    EXPECT_EQ(s.m.screen_cell(38, 4).attr, 0x07);
    EXPECT_EQ(s.m.screen_cell(39, 4).attr, 0x1E);
    EXPECT_EQ(s.row(6), std::string(79, 'z') + " ");
}

TEST(StandardOutput, WorksBeforeStartUpAndAfterAReopenChangedItsRoutines) {
    Screen s;
    stdout_write("early");
    EXPECT_EQ(s.row(1).substr(0, 5), "early");
    s.init();
    standard_output().flush_proc = nullptr;
    standard_output().inout_proc = nullptr;
    stdout_write("\x1b[2;1Hlater");
    EXPECT_EQ(s.row(2).substr(0, 5), "later");
}

TEST(ConsoleOperations, ColoursAndSavedAttribute) {
    struct Case {
        void (*op)();
        uint8_t want;
    };
    const Case cases[] = {{colour_normal, 0x0F}, {colour_reverse, 0x70}, {colour_blink_reverse, 0xF0}};
    Screen s;
    s.init();
    platform::console().set_text_attr(0x1E);
    save_attribute();
    for (const Case& c : cases) {
        c.op();
        EXPECT_EQ(s.attr(), c.want);
    }
    restore_attribute();
    EXPECT_EQ(s.attr(), 0x1E);
}

TEST(ConsoleOperations, WindowsGotoAndCursor) {
    Screen s;
    s.m.set_rows(50);
    s.init();
    ASSERT_EQ(local_screen().text_rows, 48);
    text_window(48);
    EXPECT_EQ(platform::console().window_y2(), 48);
    console_goto(-5, 0);
    EXPECT_EQ(console_x(), 1);
    EXPECT_EQ(console_y(), 1);
    console_goto(80, 48);
    console_goto(80, 49);  // outside: stays
    EXPECT_EQ(console_y(), 48);
    console_window(10, 10, 5, 20);  // impossible: ignored, cursor stays
    EXPECT_EQ(console_x(), 80);
    console_window(11, 41, 20, 50);
    EXPECT_EQ(platform::console().cursor_x(), 11);
    EXPECT_EQ(platform::console().cursor_y(), 41);
    EXPECT_EQ(console_x(), 1);
    full_window();
    EXPECT_EQ(platform::console().window_y2(), 50);
    hide_cursor();
    EXPECT_EQ(platform::console().cursor_y(), 51);  // below the last row
    set_hardware_cursor(3, 4);
    EXPECT_EQ(platform::console().cursor_x(), 3);
    EXPECT_EQ(platform::console().cursor_y(), 4);
}

TEST(ConsoleOperations, KeysFromTheLocalKeyboard) {
    Screen s;
    s.init();
    EXPECT_FALSE(console_key_waiting());
    s.m.push_extended(0x3B);
    s.m.push_key('y');
    ASSERT_TRUE(console_key_waiting());
    EXPECT_EQ(console_read_key(), 0);
    EXPECT_EQ(console_read_key(), 0x3B);
    EXPECT_EQ(console_read_key(), 'y');
    EXPECT_FALSE(console_key_waiting());
}
