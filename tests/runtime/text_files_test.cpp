// Buffered text files on the simulated PC: opens and their I/O results,
// buffered writes, append over an end-of-file mark, ReadLn's line rules,
// and read_line with its Ctrl-Z line, its length limit and its refills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/dos_files.h"
#include "runtime/local_screen.h"
#include "runtime/memory.h"
#include "runtime/text_files.h"

namespace {

// What read_line gives at the end of a file, which keeps the end apart from an empty line.
const std::string ctrl_z_line = "\x1a";

class TextFilesTest : public ::testing::Test {
protected:
    platform::sim::Machine m;
    TextFile f;

    void SetUp() override {
        reset_program_state();
        init_local_screen();
        init_file_layer();
    }

    // Counts the error reports now on the screen. Searching backwards from position 0 can match
    // only at the start of a row, so the text further along a row does not count.
    int report_rows() const {
        int n = 0;
        for (int y = 1; y <= 25; ++y)
            if (m.screen_row(y).rfind(" DOS error [", 0) == 0) ++n;
        return n;
    }

    // The next count read_line results.
    std::vector<std::string> read_lines(uint16_t max, size_t count) {
        // Reads a fixed number of lines and does not ask for the end of the file, so a test can
        // also read past it.
        std::vector<std::string> lines;
        Str255 line;
        for (size_t i = 0; i < count; ++i) {
            read_line(f, line, max);
            lines.push_back(line.str());
        }
        return lines;
    }
};

TEST_F(TextFilesTest, WritesReachTheDiskWhenTheBufferFillsAndAtClose) {
    assign_text_file(f, "C:\\OUT.TXT");
    ASSERT_EQ(text_rewrite(f), 0);
    text_writeln(f, "abc");
    EXPECT_EQ(m.read_file("C:\\OUT.TXT"), "");  // flushing does nothing for disk files
    std::string long_text(130, 'x');
    text_write(f, long_text);
    // "abc" with its line end is 5 bytes, and 130 more make 135. The first 128 fill the buffer and
    // go to disk; the other 7 wait for text_close.
    EXPECT_EQ(m.read_file("C:\\OUT.TXT").size(), 128u);
    EXPECT_EQ(text_close(f), 0);
    EXPECT_EQ(m.read_file("C:\\OUT.TXT"), "abc\r\n" + long_text);

    text_write(f, "late");  // closed: nothing written
    // 103 is Turbo Pascal's I/O result for a file that is not open.
    EXPECT_EQ(f.io_result, 103);
    EXPECT_EQ(m.read_file("C:\\OUT.TXT"), "abc\r\n" + long_text);
}

TEST_F(TextFilesTest, AppendWritesOverTheEndOfFileMarkOrCreatesTheFile) {
    // An old Ctrl-Z has to be overwritten, or readers that stop at it would never see the new
    // text. In the third case it lies at offset 299, past the first two 128-byte blocks, so
    // looking only at the start of the file would miss it.
    const struct { const char* name; std::string before; std::string after; } cases[] = {
        {"C:\\LOG1.TXT", "old\r\n\x1a", "old\r\nnew\r\n"},
        {"C:\\LOG2.TXT", "old\r\n", "old\r\nnew\r\n"},
        {"C:\\LOG3.TXT", std::string(299, 'a') + "\x1a", std::string(299, 'a') + "new\r\n"},
    };
    for (auto& c : cases) {
        m.write_file(c.name, c.before);
        assign_text_file(f, c.name);
        ASSERT_EQ(text_append(f), 0);
        text_writeln(f, "new");
        text_close(f);
        EXPECT_EQ(m.read_file(c.name), c.after) << c.name;
    }
    // Unlike text_reset, text_append makes a missing file instead of failing with 2.
    assign_text_file(f, "C:\\NEW.LOG");
    ASSERT_EQ(text_append(f), 0);
    text_writeln(f, "first");
    text_close(f);
    EXPECT_EQ(m.read_file("C:\\NEW.LOG"), "first\r\n");
}

TEST_F(TextFilesTest, FailedOpensGiveTheirIoResults) {
    assign_text_file(f, "C:\\MISSING.TXT");
    // 2 is DOS's code for file not found. It is an ordinary answer to a caller who is probing for
    // a file, so no report appears on the screen.
    EXPECT_EQ(text_reset(f), 2);
    EXPECT_EQ(report_rows(), 0);
    EXPECT_EQ(f.mode, TextMode::closed);

    // A name of blanks fails in all three opens, also without a report.
    assign_text_file(f, "   ");
    EXPECT_NE(text_reset(f), 0);
    EXPECT_NE(text_rewrite(f), 0);
    EXPECT_NE(text_append(f), 0);
    EXPECT_EQ(report_rows(), 0);

    assign_text_file(f, "C:\\NODIR\\X.TXT");
    // A missing directory is treated as a real DOS error: the result is 65535 and each failed open
    // adds one report row, so the reset that follows brings the count to 2.
    EXPECT_EQ(text_rewrite(f), 65535);
    EXPECT_EQ(report_rows(), 1);
    EXPECT_EQ(text_reset(f), 65535);
    EXPECT_EQ(report_rows(), 2);
    EXPECT_EQ(f.handle, -1);

    m.write_file("C:\\THERE.TXT", "x");
    // The file layer takes up RETRY_COUNT in init_file_layer, so the variable is set first and the
    // layer started again. With -1 not even a file that exists can be opened.
    m.set_env("RETRY_COUNT", "-1");
    init_file_layer();
    assign_text_file(f, "C:\\THERE.TXT");
    EXPECT_NE(text_reset(f), 0);
    EXPECT_NE(text_append(f), 0);
}

TEST_F(TextFilesTest, ReadlnEndsLinesAtCrLfOrBothAndStopsAtCtrlZ) {
    // A CR, an LF or the pair each end one line. Of the 300 L's the first 255 are kept and the
    // other 45 are skipped up to the line end, where read_line would return them as a further
    // line. The Ctrl-Z ends the file, so "junk" is never seen.
    m.write_file("C:\\IN.TXT", "one\rtwo\nthree\r\n" + std::string(300, 'L') + "\r\nfour\x1ajunk");
    assign_text_file(f, "C:\\IN.TXT");
    ASSERT_EQ(text_reset(f), 0);
    std::vector<std::string> lines;
    Str255 line;
    // The limit of 10 lines keeps the loop from running on if the end of the file is never
    // reported.
    while (!text_eof(f) && lines.size() < 10) {
        text_readln(f, line);
        lines.push_back(line.str());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", std::string(255, 'L'), "four"}));
    text_close(f);
}

TEST_F(TextFilesTest, ReadlnJoinsACrLfSplitByARefill) {
    // The 127 a's and the CR fill the 128-byte buffer exactly, so the LF comes first in the next
    // one. If it were not joined to the CR, an empty line would appear before "b".
    m.write_file("C:\\IN.TXT", std::string(127, 'a') + "\r\nb\r\n");
    assign_text_file(f, "C:\\IN.TXT");
    ASSERT_EQ(text_reset(f), 0);
    Str255 line;
    text_readln(f, line);
    EXPECT_EQ(line.size(), 127u);
    text_readln(f, line);
    EXPECT_EQ(line, "b");
    EXPECT_TRUE(text_eof(f));
}

TEST_F(TextFilesTest, ReadLineRules) {
    const std::string a300(300, 'a');
    // A line holds at most max - 1 characters, and the one that meets the limit is lost. With max
    // 256, 300 a's give 255, lose 1 and leave 44; with max 129 they give 128, lose 1, give 128,
    // lose 1 and leave 42.
    const struct { std::string content; uint16_t max; std::vector<std::string> lines; } cases[] = {
        {"abc", 256, {"abc", ctrl_z_line}},                      // no line end on the last line
        {"", 256, {ctrl_z_line}},
        {"\r\n", 256, {"", ctrl_z_line}},
        {"a\r\r\nb\r\n", 256, {"a", "b", ctrl_z_line}},          // CR CR LF as CR LF
        {"abc\x1a", 256, {"abc", ctrl_z_line}},
        // A Ctrl-Z ends the line and is consumed: what follows it is read on.
        {"\x1a" "abc", 256, {ctrl_z_line, "abc", ctrl_z_line}},
        {"abc\x1a" "def", 256, {"abc", "def", ctrl_z_line}},
        {"x\x01\ty\n", 256, {"x\x01\ty", ctrl_z_line}},          // control characters are kept
        {a300 + "\r\n", 256, {std::string(255, 'a'), std::string(44, 'a'), ctrl_z_line}},
        {a300 + "\r\n", 129, {std::string(128, 'a'), std::string(128, 'a'), std::string(42, 'a'), ctrl_z_line}},
        {"abc\n", 3, {"ab", "", ctrl_z_line}},                   // "c" dropped; the LF ends the next line
    };
    for (auto& c : cases) {
        m.write_file("C:\\LINES.TXT", c.content);
        assign_text_file(f, "C:\\LINES.TXT");
        ASSERT_EQ(text_reset(f), 0);
        EXPECT_EQ(read_lines(c.max, c.lines.size()), c.lines) << ::testing::PrintToString(c.content) << " max " << c.max;
        // At the end of the file every further call gives the Ctrl-Z line.
        EXPECT_EQ(read_lines(c.max, 2), std::vector<std::string>(2, ctrl_z_line));
        text_close(f);
    }
}

TEST_F(TextFilesTest, ReadLineAcrossBufferEndsOfAnySize) {
    std::string content;
    std::vector<std::string> expected;
    for (int i = 0; i < 400; ++i) {
        // Lengths run from 0 to 96, below the line limit, and shift the line ends to ever
        // different places in the buffer. Every third line ends in CR CR LF, so that ending gets
        // split as well.
        std::string line(size_t(i * 7 % 97), char('A' + i % 26));
        expected.push_back(line);
        content += line + (i % 3 == 0 ? "\r\r\n" : "\r\n");
    }
    expected.push_back(ctrl_z_line);
    m.write_file("C:\\BIG.TXT", content);
    // More than two fills of the largest buffer, so even that one has to be refilled in mid-file.
    ASSERT_GT(content.size(), 2u * 8704u);

    DosBlock block;
    dos_getmem(block, 8704);
    uint8_t small[7];
    // With 7 bytes most lines span several refills; 8704 is the large case that the content size
    // was checked against.
    const struct { uint8_t* buffer; uint16_t size; } buffers[] = {
        {nullptr, 0}, {small, sizeof small}, {block.bytes(), 8704},
    };
    for (auto& b : buffers) {
        assign_text_file(f, "C:\\BIG.TXT");
        ASSERT_EQ(text_reset(f), 0);
        // Set after the open and before the first read, so the whole file passes through this
        // buffer.
        text_set_buffer(f, b.buffer, b.size);
        EXPECT_EQ(read_lines(256, expected.size()), expected) << "buffer of " << f.buf_size;
        text_close(f);
    }
    // Given back only after the last round has closed the file that was reading through it.
    dos_freemem(block);
}

TEST_F(TextFilesTest, ReadLineRefillsWithoutTheLayersRetriesAndSharesThePosition) {
    // The 60 x's cross the end of the second 128-byte block.
    m.write_file("C:\\IN.TXT", std::string(200, 'a') + "\r\nsecond\r\n" + std::string(60, 'x') + "\r\nthird\r\n");
    assign_text_file(f, "C:\\IN.TXT");
    ASSERT_EQ(text_reset(f), 0);
    Str255 line;
    read_line(f, line, 256);
    EXPECT_EQ(line.size(), 200u);
    text_readln(f, line);  // ordinary reads go on from the same place
    EXPECT_EQ(line, "second");

    // With no tries allowed the file layer reads nothing, but read_line's
    // own refill goes straight to DOS.
    m.set_env("RETRY_COUNT", "-1");
    init_file_layer();
    // The x's start at offset 200 + 2 + 8 = 210. The first 46 are already in the buffer, which
    // ends at 256; the other 14 need the refill.
    read_line(f, line, 256);
    EXPECT_EQ(line, std::string(60, 'x'));
    read_line(f, line, 256);
    EXPECT_EQ(line, "third");
    EXPECT_EQ(report_rows(), 0);
    text_close(f);
}

}  // namespace
