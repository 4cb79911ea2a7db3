// The cell buffer: window rules, cursor moves, wrap and scroll, control
// bytes, clearing, and the video BIOS's height answer.
#include <gtest/gtest.h>

#include <string>

#include "platform/cell_screen.h"

using platform::Cell;
using platform::CellScreen;

namespace {

// The characters of absolute row y, columns x1..x2.
std::string row_text(CellScreen& s, int y, int x1 = 1, int x2 = 80) {
    std::string out;
    for (int x = x1; x <= x2; ++x) out += char(s.cell(x, y).ch);
    return out;
}

}  // namespace

TEST(CellScreen, ImpossibleWindowsAreIgnoredAndAGoodOneHomesTheCursor) {
    struct Case { int x1, y1, x2, y2; };
    const Case impossible[] = {
        {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
        {10, 1, 9, 25}, {1, 10, 80, 9},
    };
    CellScreen s(25);
    s.window(5, 3, 60, 20);
    s.goto_xy(4, 4);
    for (const Case& c : impossible) {
        s.window(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(s.window_x1(), 5) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        EXPECT_EQ(s.window_y2(), 20);
        EXPECT_EQ(s.where_x(), 4);  // the cursor did not move either
        EXPECT_EQ(s.where_y(), 4);
    }
    s.window(2, 2, 2, 2);  // a one-cell window is possible
    EXPECT_EQ(s.window_x2(), 2);
    EXPECT_EQ(s.where_x(), 1);
    EXPECT_EQ(s.cursor_x(), 2);
    EXPECT_EQ(s.cursor_y(), 2);
}

TEST(CellScreen, GotoCountsFromTheWindowAndIgnoresPlacesOutsideIt) {
    CellScreen s(25);
    s.window(11, 6, 30, 10);  // 20 columns by 5 rows
    s.goto_xy(20, 5);
    EXPECT_EQ(s.cursor_x(), 30);
    EXPECT_EQ(s.cursor_y(), 10);
    for (auto [x, y] : {std::pair{21, 1}, {1, 6}, {0, 1}, {1, 0}}) {
        s.goto_xy(x, y);
        EXPECT_EQ(s.where_x(), 20) << x << "," << y;
        EXPECT_EQ(s.where_y(), 5);
    }
    s.goto_xy(1, 1);
    s.write("X");
    EXPECT_EQ(s.cell(11, 6).ch, 'X');
}

TEST(CellScreen, TextWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
    CellScreen s(25);
    s.write(std::string(80 * 25, '#'));  // fills, then scrolls once (the last cell wraps)
    s.window(11, 21, 15, 22);            // 5 columns by 2 rows
    s.set_text_attr(0x1E);
    s.clear_window();
    s.write("abcdefghij");  // two full rows: the cursor wraps past the bottom
    EXPECT_EQ(row_text(s, 21, 10, 16), "#fghij#");
    EXPECT_EQ(row_text(s, 22, 10, 16), "#     #");
    EXPECT_EQ(s.cell(11, 22).attr, 0x1E);  // the scrolled-in row has the current attribute
    EXPECT_EQ(row_text(s, 20, 10, 16), "#######");  // above the window: untouched
    EXPECT_EQ(row_text(s, 23, 10, 16), "#######");
    EXPECT_EQ(s.where_x(), 1);
    EXPECT_EQ(s.where_y(), 2);
    s.write("kl");
    EXPECT_EQ(row_text(s, 22, 11, 15), "kl   ");
}

TEST(CellScreen, FullScreenWriteKeepsTheLastRowsInOrder) {
    CellScreen s(25);
    std::string text;
    for (int row = 0; row < 27; ++row) text += std::string(80, char('A' + row));
    s.write(text);  // 27 rows written: the first three have scrolled away
    EXPECT_EQ(row_text(s, 1), std::string(80, 'D'));
    EXPECT_EQ(row_text(s, 24), std::string(80, char('A' + 26)));
    EXPECT_EQ(row_text(s, 25), std::string(80, ' '));
    EXPECT_EQ(s.cursor_x(), 1);
    EXPECT_EQ(s.cursor_y(), 25);
}

TEST(CellScreen, ControlBytesMoveTheCursorInsideTheWindow) {
    CellScreen s(25);
    s.window(21, 2, 40, 3);
    s.write("ab\b\b\bX");  // BS stops at the left edge
    EXPECT_EQ(row_text(s, 2, 20, 23), " Xb ");
    s.write("cd\rY");  // CR to the left edge
    EXPECT_EQ(row_text(s, 2, 21, 24), "Ycd ");
    s.write("\n\nZ");  // LF down, then a scroll at the bottom row
    EXPECT_EQ(row_text(s, 2, 21, 24), "    ");
    EXPECT_EQ(s.cell(22, 3).ch, 'Z');  // LF keeps the column
    s.write("\a\a");
    EXPECT_EQ(s.bell_count(), 2);
    EXPECT_EQ(s.where_x(), 3);  // a bell is not shown and does not move the cursor
    s.write(std::string_view("\0\x1b\x7f", 3));  // other control bytes are characters
    EXPECT_EQ(s.cell(23, 3).ch, 0);
    EXPECT_EQ(s.cell(24, 3).ch, 27);
    EXPECT_EQ(s.cell(25, 3).ch, 127);
}

TEST(CellScreen, ClearingStaysInsideTheWindowAndUsesTheAttribute) {
    CellScreen s(25);
    s.write(std::string(80 * 24, '.'));
    s.window(5, 5, 10, 6);
    s.set_text_attr(0x4F);
    s.goto_xy(3, 2);
    s.clear_eol();
    EXPECT_EQ(row_text(s, 6, 4, 11), "...    .");
    EXPECT_EQ(s.cell(7, 6).attr, 0x4F);
    EXPECT_EQ(s.cell(6, 6).attr, 0x07);
    EXPECT_EQ(s.where_x(), 3);  // the cursor stays
    s.clear_window();
    EXPECT_EQ(row_text(s, 5, 4, 11), ".      .");
    EXPECT_EQ(row_text(s, 4, 4, 11), "........");
    EXPECT_EQ(s.cursor_x(), 5);
    EXPECT_EQ(s.cursor_y(), 5);
}

TEST(CellScreen, HardwareCursorCanBeParkedBelowTheScreenUntilTheNextMove) {
    CellScreen s(25);
    s.goto_xy(7, 3);
    s.set_hardware_cursor(1, 26);
    EXPECT_EQ(s.cursor_x(), 1);
    EXPECT_EQ(s.cursor_y(), 26);
    EXPECT_EQ(s.where_x(), 7);  // the text cursor is where it was
    s.write("x");
    EXPECT_EQ(s.cursor_x(), 8);
    EXPECT_EQ(s.cursor_y(), 3);
}

TEST(CellScreen, VideoBiosAnswersTheHeightOnlyOnEgaOrVga) {
    CellScreen s(50);
    uint8_t dl = 24;
    s.query_font_rows(dl);
    EXPECT_EQ(dl, 49);
    s.set_ega_vga(false);
    dl = 24;
    s.query_font_rows(dl);
    EXPECT_EQ(dl, 24);
}

TEST(CellScreen, ResizeClearsAndGivesTheFullWindow) {
    CellScreen s(25);
    s.window(2, 2, 10, 10);
    s.write("text");
    s.resize(43);
    EXPECT_EQ(s.rows(), 43);
    EXPECT_EQ(s.window_y2(), 43);
    EXPECT_EQ(s.window_x1(), 1);
    EXPECT_EQ(s.cell(2, 2).ch, ' ');
    EXPECT_EQ(s.cell(1, 43).ch, ' ');
    EXPECT_EQ(s.cell(1, 44).ch, ' ');  // outside the screen: a blank
}

TEST(CellScreen, KeysComeOutInTheOrderPushed) {
    CellScreen s(25);
    EXPECT_FALSE(s.key_pressed());
    s.push_key(0);
    s.push_key(0x3B);
    s.push_key('a');
    EXPECT_TRUE(s.key_pressed());
    EXPECT_EQ(s.read_key(), 0);
    EXPECT_EQ(s.read_key(), 0x3B);
    EXPECT_EQ(s.read_key(), 'a');
    EXPECT_FALSE(s.key_pressed());
}
