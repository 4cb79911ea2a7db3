// Display files on the simulated PC: small files and the exact bytes the
// caller receives for them, in every mode; the variant search; block reads
// of every size; the more prompt stopping a listing; the memory failure;
// and help files with their topic prompts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/records.h"
#include "display/display_file.h"
#include "display/help.h"
#include "game/game.h"
#include "platform/sim.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/text_files.h"
#include "support/scripted_call.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace {

using platform::sim::Machine;

constexpr std::string_view reset_colour = "\x1b[0m";

class DisplayTest : public ::testing::Test {
protected:
    Machine m;
    test_support::CallerCapture capture{m};

    void SetUp() override {
        reset_program_state();
        init_local_screen();
        BoardData& b = board();
        b.local_login = true;
        b.ansi_mode = true;
        b.security_level = 20;
        b.caller_first_name = "JOHN";
        // A caller with hours left, logged on at the machine's 10:00, whose
        // screen never fills during these small files.
        b.pcb.logon_minute = 600;
        b.pcb.time_allowed = 600;
        b.user.page_length = 0;
        b.user.expert = 'N';
        capture.open();
    }
    void TearDown() override { close_debug_log(); }

    // What the caller receives while the file is displayed.
    std::string shown(std::string_view content, DisplayMode mode = DisplayMode::standard) {
        m.write_file("TEST", content);
        std::size_t before = capture.bytes().size();
        display_file("TEST", mode);
        return capture.bytes().substr(before);
    }
    std::string sent_since(std::size_t before) { return capture.bytes().substr(before); }
};

TEST_F(DisplayTest, LinesTheirEndsDirectivesAndTheEndOfTheData) {
    struct Case {
        const char* what;
        std::string file;
        std::string expected;  // after the default colour
    };
    const std::string three_hundred(300, 'A');
    const std::string blanks_line = std::string(201, 'B') + " " + std::string(60, 'C');
    const Case cases[] = {
        {"a last line without a line end still shows", "ONE\r\nTWO", "ONE\r\nTWO"},
        {"CR alone is ignored, LF ends the line", "A\rB\nC\n", "AB\r\nC\r\n"},
        {"a Ctrl-Z inside the file ends the display", "A\r\nB\x1a" "C\r\nD\r\n", "A\r\nB"},
        {"an empty file shows nothing", "", ""},
        {"macros are filled in", "HI $FIRST$!\r\n", "HI JOHN!\r\n"},
        {"$NOMACS$ leaves an empty line and switches macros off until the next one",
         "$NOMACS$\r\n$FIRST$ @X\r\n$NOMACS$\r\n$FIRST$\r\n", "\r\n$FIRST$ @X\r\n\r\nJOHN\r\n"},
        {"colour codes become sequences as they are read", "@X0EYELLOW@X1FWHITE ON BLUE\r\n",
         "\x1b[0;1;33mYELLOW\x1b[0;1;44mWHITE ON BLUE\r\n"},
        {"@X without two upper-case hexadecimal digits is no colour code", "@XZZ @X0e\r\n", "@xZZ @x0e\r\n"},
        {"the file's own text keeps the restarts: an emptied name joins its neighbours",
         "$FI@INCONF@RST$ @X0@INCONF@E!\r\n", "JOHN \x1b[0;1;33m!\r\n"},
        {"bytes of every kind beside the macros come out unchanged", "\x01\x80\x01\x81 $FIRST$\x01\r\n",
         "\x01\x80\x01\x81 JOHN\x01\r\n"},
        {"a 300-character line without blanks loses nothing", three_hundred + "\r\n", three_hundred + "\r\n"},
        {"a long line with blanks loses nothing", blanks_line + "\r\n", blanks_line + "\r\n"},
        {"a colour code that lengthens a long line past 255 characters loses nothing",
         std::string(247, 'A') + "@X0EB\r\n", std::string(247, 'A') + "\x1b[0;1;33mB\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.file), std::string(reset_colour) + c.expected) << c.what;
}

// A caller's value in a file is shown as the caller wrote it, while the
// file's own codes around it are filled in.
TEST_F(DisplayTest, ACallersValueInAFileComesOutAsWritten) {
    board().caller_first_name = "@X4F$FIRST$";
    EXPECT_EQ(shown("@X0EHI $FIRST$!\r\n"), std::string(reset_colour) + "\x1b[0;1;33mHI @X4F$FIRST$!\r\n");
}

// The engine sends a long line in pieces; a macro cut by a piece's end is
// no macro, which shows where the pieces end: once a line without blanks
// has grown to 251 characters.
TEST_F(DisplayTest, LongLinesAreSentInPiecesAtTheirFixedPlaces) {
    // The macro ends with character 251: it is still in the first piece.
    EXPECT_EQ(shown(std::string(244, 'A') + "$FIRST$\r\n"), std::string(reset_colour) + std::string(244, 'A') + "JOHN\r\n");
    // One character later it is cut.
    std::string cut = std::string(245, 'A') + "$FIRST$";
    EXPECT_EQ(shown(cut + "\r\n"), std::string(reset_colour) + cut + "\r\n");
}

// A colour code across the end of a read block, and every other line, come
// out the same whatever the block size (a quarter of the free DOS memory,
// at most 4096 bytes).
TEST_F(DisplayTest, OutputIsTheSameForEveryBlockSize) {
    std::string file = "FIRST LINE @X0E\r\nSECOND @X1F LINE\r\n" + std::string(40, 'x') + "@X0C" + "\r\nEND";
    std::string expected = shown(file);
    ASSERT_NE(expected.find("\x1b[0;1;33m"), std::string::npos);
    ASSERT_NE(expected.find("\x1b[0;1;31m"), std::string::npos);
    for (uint32_t pool : {64u, 80u, 96u, 128u, 160u, 1024u}) {
        m.set_pool_bytes(pool);
        EXPECT_EQ(shown(file), expected) << "pool of " << pool << " bytes";
    }
}

TEST_F(DisplayTest, WithoutMemoryForABufferTheDisplayReportsAndShowsNothing) {
    m.set_pool_bytes(0);
    std::string out = shown("NEVER SHOWN\r\n");
    EXPECT_EQ(out.find("NEVER SHOWN"), std::string::npos);
    EXPECT_NE(out.find("Can't allocate DISPLAY_FILE buffer!"), std::string::npos) << out;
    // The file was closed: with memory back the same file shows again.
    m.set_pool_bytes(65536);
    EXPECT_EQ(shown("SHOWN\r\n"), std::string(reset_colour) + "SHOWN\r\n");
}

TEST_F(DisplayTest, AFileThatIsMissingOrAnEmptyNameShowsNothing) {
    std::size_t before = capture.bytes().size();
    display_file("NOSUCH", DisplayMode::standard);
    display_file("", DisplayMode::standard);
    EXPECT_EQ(sent_since(before), "");
}

TEST_F(DisplayTest, PlainLinesBlankTheirCommentMarkAndShowThroughShow) {
    EXPECT_EQ(shown(";NOTE @X0E$FIRST$\r\nNEXT\r\n", DisplayMode::plain_lines),
              std::string(reset_colour) + " NOTE \x1b[0;1;33mJOHN\r\nNEXT\r\n");
}

TEST_F(DisplayTest, ResultListsHideDrivesAndDirectoriesFromRemoteCallersOnly) {
    struct Case {
        bool local;
        std::string line, expected;
    };
    const Case cases[] = {
        {false, "C:\\DIR\\SUB\\FILE.ZIP 1234", "FILE.ZIP 1234 "},
        {false, "D:/UP/LOADS/NEW.TXT ok", "NEW.TXT ok "},
        {false, "A B:\\X\\Y.Z", "A Y.Z "},
        {false, ":\\ROOT.TXT", "ROOT.TXT "},
        // A "\" before the drive letter is no part of the path; it stays.
        {false, "X\\Y:\\Z\\F", "X\\F "},
        {true, "C:\\DIR\\SUB\\FILE.ZIP 1234", "C:\\DIR\\SUB\\FILE.ZIP 1234 "},
    };
    m.set_env("NOCD", "ON");  // a remote caller whose carrier stays up
    for (const Case& c : cases) {
        board().local_login = c.local;
        EXPECT_EQ(shown(c.line + "\r\n", DisplayMode::result_list), std::string(reset_colour) + c.expected + "\r\n")
            << c.line << (c.local ? " (local)" : " (remote)");
    }
}

TEST_F(DisplayTest, TheVariantSearchTakesTheFirstCandidateThatExists) {
    struct Case {
        const char* what;
        bool ansi;
        std::string language;
        int16_t security;
        std::vector<std::string> files;
        std::string base, expected;
    };
    const Case cases[] = {
        {"only the plain file", true, "", 20, {"NEWS"}, "NEWS", "NEWS"},
        {"graphics before plain", true, "", 20, {"NEWS", "NEWSG"}, "NEWS", "NEWSG"},
        {"security before graphics", true, "", 20, {"NEWSG", "020SG"}, "NEWS", "020SG"},
        {"security plain before plain", true, "", 20, {"NEWS", "020S"}, "NEWS", "020S"},
        {"security plain after graphics", true, "", 20, {"NEWSG", "020S"}, "NEWS", "NEWSG"},
        {"no graphics variant without ANSI", false, "", 20, {"NEWSG", "NEWS"}, "NEWS", "NEWS"},
        {"nothing at all", true, "", 20, {"OTHER"}, "NEWS", ""},
        {"language graphics first", true, "S", 20, {"NEWSG", "NEWSGS", "NEWSS"}, "NEWS", "NEWSGS"},
        {"language before plain", false, "S", 20, {"NEWS", "NEWSS"}, "NEWS", "NEWSS"},
        {"security level 5 gives 005", true, "", 5, {"005S", "NEWS"}, "NEWS", "005S"},
        {"security level 100 stays", true, "", 100, {"100S", "NEWS"}, "NEWS", "100S"},
        {"security level 1234 gives its first three", true, "", 1234, {"123S", "NEWS"}, "NEWS", "123S"},
        {"a suffix after an extension is cut off", true, "", 20, {"DRAWPICK.SCR"}, "DRAWPICK.SCR", "DRAWPICK.SCR"},
        {"security variant of DRAWPICK.SCR", true, "", 20, {"DRAWPICK.SCR", "020WPICK.SCR"}, "DRAWPICK.SCR",
         "020WPICK.SCR"},
        {"a digit third stops the security variant", true, "", 20, {"AB1CD", "020CD"}, "AB1CD", "AB1CD"},
        {"short names have no security variant", true, "", 20, {"ABC", "020"}, "ABC", "ABC"},
        {"a directory is kept", true, "", 20, {"SUB\\020S", "SUB\\NEWS"}, "SUB\\NEWS", "SUB\\020S"},
        {"the name is cut to eight characters", false, "", 20, {"LONGNAME.TXT"}, "LONGNAMEXY.TXT",
         "LONGNAME.TXT"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case in a folder of its own, made the current directory.
        std::string dir = "C:\\V" + std::to_string(++n);
        m.make_dir(dir + "\\SUB");
        m.set_current_directory(dir);
        BoardData& b = board();
        b.ansi_mode = c.ansi;
        b.language_ext = c.language;
        for (const std::string& f : c.files) m.write_file(dir + "\\" + f, "x");
        ShortStr<8> digits = int_text(c.security);
        while (digits.size() < 3) digits = concat("0", digits);
        EXPECT_EQ(find_display_variant(c.base, digits.view()).str(), c.expected) << c.what;
    }
}

TEST_F(DisplayTest, DisplayFileUsesTheCallersSecurityLevelForTheVariant) {
    m.write_file("NEWS", "PLAIN\r\n");
    m.write_file("005S", "LEVEL FIVE\r\n");
    board().security_level = 5;
    std::size_t before = capture.bytes().size();
    display_file("NEWS", DisplayMode::standard);
    EXPECT_EQ(sent_since(before), std::string(reset_colour) + "LEVEL FIVE\r\n");
}

TEST_F(DisplayTest, NoAtTheMorePromptSkipsTheRestOfTheFile) {
    BoardData& b = board();
    b.user.page_length = 6;
    std::string file;
    for (int i = 1; i <= 20; ++i) file += "LINE" + std::to_string(i) + "\r\n";
    m.push_keys("N\r");
    std::string out = shown(file);
    EXPECT_NE(out.find("LINE5\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("More:"), std::string::npos) << out;
    EXPECT_EQ(out.find("LINE9"), std::string::npos) << out;
    EXPECT_EQ(out.find("LINE20"), std::string::npos) << out;
}

TEST_F(DisplayTest, ShowFileKeepsThePendingAnswers) {
    m.write_file("TEST", "HELLO\r\n");
    prompt_state().pending_input = "Q 1 2";
    show_file("TEST");
    EXPECT_EQ(prompt_state().pending_input.str(), "Q 1 2");
}

TEST_F(DisplayTest, CtrlKStopsTheDisplayAndTheCountIsBroughtBackAfterIt) {
    m.push_key(11);  // Ctrl-K at the sysop's keyboard as the display starts
    std::string out = shown("LINE1\r\nLINE2\r\nLINE3\r\n");
    EXPECT_EQ(out.find("LINE2"), std::string::npos) << out;
    EXPECT_EQ(output().line_count, 1);
}

// ---- help files

const std::string help_file =
    "WELCOME TO HELP\r\n"
    "~\r\n"
    ":FLAGS\r\n"
    "FLAG TEXT\r\n"
    "~\r\n"
    ":FLAGS LIST\r\n"
    "LIST TEXT\r\n"
    "~~\r\n";

// The pieces must come in this order, with nothing of the others between.
void expect_in_order(const std::string& out, const std::vector<std::string>& pieces) {
    std::size_t at = 0;
    for (const std::string& p : pieces) {
        std::size_t found = out.find(p, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << p << "\nin: " << out;
        at = found + p.size();
    }
}

TEST_F(DisplayTest, HelpTopicsSubtopicsAndTheWayBackToTheTop) {
    m.write_file("LNTMORE", help_file);
    m.push_keys("fl\rLIST\r\r\r");
    std::size_t before = capture.bytes().size();
    show_help("LNTMORE");
    std::string out = sent_since(before);
    expect_in_order(out, {"WELCOME TO HELP\r\n", "Topic:", "FLAG TEXT\r\n", "[FLAGS] Subtopic:", "LIST TEXT\r\n",
                          "Press (Enter) to continue:", "WELCOME TO HELP\r\n", "Topic:"});
    EXPECT_EQ(out.find(":FLAGS"), std::string::npos) << "headings are never shown";
    EXPECT_EQ(out.find("LIST TEXT", out.find("LIST TEXT") + 1), std::string::npos);
    EXPECT_EQ(m.keys_left(), 0u);
}

TEST_F(DisplayTest, HelpStartsAtThePendingTopicAndSaysWhenThereIsNone) {
    m.write_file("LNTMORE", help_file);
    prompt_state().pending_input = "FLAGS LIST";
    m.push_keys("\r\r");
    std::size_t before = capture.bytes().size();
    show_help("LNTMORE");
    std::string out = sent_since(before);
    expect_in_order(out, {"LIST TEXT\r\n", "Press (Enter) to continue:", "WELCOME TO HELP\r\n", "Topic:"});
    EXPECT_LT(out.find("LIST TEXT"), out.find("WELCOME")) << "the search starts before anything is shown";
    EXPECT_EQ(out.find("FLAG TEXT"), std::string::npos) << out;

    prompt_state().pending_input = "ZZ";
    m.push_keys("\r");
    before = capture.bytes().size();
    show_help("LNTMORE");
    out = sent_since(before);
    expect_in_order(out, {"Sorry, help topic not available.\r\n", "WELCOME TO HELP\r\n", "Topic:"});
    EXPECT_EQ(out.find("FLAG TEXT"), std::string::npos) << out;
}

TEST_F(DisplayTest, AHelpFileWithoutTildeLinesShowsOnceWithItsHeadingsHidden) {
    EXPECT_EQ(shown(":HEAD\r\nBODY @X0E\r\n", DisplayMode::help), std::string(reset_colour) + "\r\nBODY \x1b[0;1;33m\r\n");
}

TEST_F(DisplayTest, HelpFileDirectiveTurnsTheRestOfTheFileIntoHelp) {
    EXPECT_EQ(shown("TEXT $FIRST$\r\n$HELPFILE$\r\n:HEAD\r\nBODY $FIRST$\r\n"),
              std::string(reset_colour) + "TEXT JOHN\r\n\r\n\r\nBODY JOHN\r\n");
}

}  // namespace
