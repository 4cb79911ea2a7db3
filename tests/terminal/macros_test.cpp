// Colour codes and macros on the simulated PC: the placeholders by table,
// the restart rule and its bound, the slots that are never expanded, and
// the placeholders that act (screen controls, the more prompt, the bell).
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "board/records.h"
#include "board/startup.h"
#include "game/game.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/message_slots.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"
#include "terminal/macros.h"
#include "terminal/output.h"
#include "terminal/status_area.h"
#include "terminal/terminal_fixture.h"

namespace {

// A count of zero or less gives an empty string, since the loop body never runs.
std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Fills a fixed-width record field: the text at the left, blanks up to the width, no terminating
// NUL. W is deduced from the array itself, so a pointer will not compile here. Text longer than
// the field is cut without notice.
template <std::size_t W>
void put(char (&f)[W], std::string_view text) {
    // Blanks go in first, so a shorter text overwrites the front and leaves the padding behind it;
    // in the other order the text would be wiped.
    std::memset(f, ' ', W);
    std::memcpy(f, text.data(), text.size() < W ? text.size() : W);
}

class MacrosTest : public terminal_test::TerminalTest {
protected:
    // Expands a Str255 copy in place and hands back the result, so the caller's text stays as it
    // was and side effects on the program state remain for the test to look at.
    std::string expand(std::string_view text) {
        Str255 work(text);
        expand_macros(work);
        return work.str();
    }
};

// One row: setup changes the program state just before text is expanded. As a std::function it
// takes the named ansi_on as well as a lambda. The texts are std::string, so a row can give a
// length and hold arbitrary bytes.
struct Case {
    const char* label;
    std::function<void()> setup;
    std::string text;
    std::string expected;
};

// With ANSI off, valid colour codes are still removed but leave nothing behind, so rows that
// expect an escape sequence need this first.
void ansi_on() { board().ansi_mode = true; }

// A colour code is a PC attribute in two upper-case hex digits, background then foreground. In
// @X1E, 1 is a blue background (44) and E is bright (1) plus brown (33), giving 0;1;33;44. In @X8C
// the 8 is the blink bit (5) and C is bright red (1;31). A malformed code stays in the text with
// its X made lower case, as @X1e becomes @x1e.
const Case cases[] = {
    {"minutes left", [] { board().pcb.minutes_left = 45; }, "Time left: $TIME$ min", "Time left: 45 min"},
    {"colour code with ANSI", ansi_on, "a@X1Eb", "a\x1b[0;1;33;44mb"},
    {"colour code without ANSI", [] {}, "a@X1Eb", "ab"},
    {"lower-case digit is no colour code", ansi_on, "@X1e", "@x1e"},
    {"colour code cut by the end of the text", ansi_on, "ab@X1", "ab@x1"},
    {"bright white", ansi_on, "@X0F", "\x1b[0;1m"},
    {"grey on black", ansi_on, "@X07", "\x1b[0m"},
    {"blinking bright red", ansi_on, "@X8C", "\x1b[0;1;31;5m"},
    {"black on grey", ansi_on, "@X70", "\x1b[0;30;47m"},
    {"codes one after another", ansi_on, "@X1E@X07x@X70", "\x1b[0;1;33;44m\x1b[0mx\x1b[0;30;47m"},
    {"a bad code stops the rule, a restart finds the next", ansi_on, "@XZZ @X07", "@xZZ \x1b[0m"},
    {"a user name holding a colour code comes out as the caller wrote it",
     [] { ansi_on(); board().caller_full_name = "AL@X0CBOB"; }, "Hi @USER@", "Hi AL@X0CBOB"},
    {"message text is never expanded",
     [] { ansi_on(); macro_slots().p3 = "@X0C $TIME$ @USER@"; }, "[$3$]", "[@X0C $TIME$ @USER@]"},
    {"message slots", [] { macro_slots().p2 = "f.zip"; macro_slots().p4 = "x"; }, "$2$ $4$", "f.zip x"},
    {"word slots with separators",
     [] { macro_slots().p5w = 65535; macro_slots().p6w = 7; }, "$5W$/$6W$", "65,535/7"},
    {"long slot", [] { macro_slots().p7l = -1234567; }, "$7L$", "-1,234,567"},
    {"twenty-five colours without ANSI", [] {}, repeat("$RED$", 25), ""},
    {"twenty-five colours with ANSI", ansi_on, repeat("$RED$", 25), repeat("\x1b[0;1;31m", 25)},
    {"named colours", ansi_on, "$GREEN$$GRAY$$DEFAULT$", "\x1b[0;1;32m\x1b[0m\x1b[0m"},
    {"member of conference 3",
     [] { board().highest_conference = 5; status_state().conference_flags[3] = 0x80; },
     "$IFMEMBER-3$ x", "YES x"},
    {"not a member of conference 3", [] { board().highest_conference = 5; }, "$IFMEMBER-3$ x", "NO  x"},
    {"conference beyond the board's is left as it stands",
     [] { board().highest_conference = 5; status_state().conference_flags[0] = 0x80; },
     "$IFMEMBER-9$ x", "$IFMEMBER-9$ x"},
    {"a later test still answers",
     [] { board().highest_conference = 5; status_state().conference_flags[3] = 0x80; },
     "$IFMEMBER-99999999999$ $IFMEMBER-3$.", "$IFMEMBER-99999999999$ YES."},
    // A test left standing is looked at once: it does not use up the
    // restarts that later placeholders need.
    {"a test beyond the board's before a bad and a good colour code",
     [] { ansi_on(); board().highest_conference = 5; }, "$IFMEMBER-9$ @Xzz @X0C", "$IFMEMBER-9$ @xzz \x1b[0;1;31m"},
    {"a test beyond the board's before eleven names of one placeholder",
     [] { board().highest_conference = 5; }, "$IFMEMBER-9$" + repeat("[@BPS@]", 11), "$IFMEMBER-9$" + repeat("[Local]", 11)},
    {"byte limit", [] { board().pcb.download_k = 1500; }, "@BYTELIMIT@", "1,500k"},
    {"no byte limit", [] { board().pcb.download_k = 32767; }, "@BYTELIMIT@ @BYTESLEFT@", "Unlimited Unlimited"},
    {"total downloaded bytes",
     [] {
         // 5 242 880 as an MBF double: 1.25 x 2^22.
         const uint8_t mbf[8] = {0, 0, 0, 0, 0, 0, 0x20, 0x97};
         // The last byte is the exponent: 0x97 less 0x81 is 22. The byte before it has a clear
         // sign bit and the fraction 0.25 after the implied 1. So 1.25 x 4,194,304 is 5,242,880
         // bytes, and divided by 1024 that shows as 5,120k.
         std::memcpy(board().user.total_dl_bytes, mbf, 8);
     },
     "@DLBYTES@", "5,120k"},
    {"port speed 115200 from its five characters", [] { put(board().pcb.port_speed, "11520"); }, "$B$", "115200"},
    {"port speed 38400", [] { put(board().pcb.port_speed, "38400"); }, "$B$", "38400"},
    {"connect speed trimmed", [] { put(board().pcb.connect_speed, "2400"); }, "[$C$][@BPS@]", "[2400][2400]"},
    {"caller's fields",
     [] {
         put(board().user.city, "SPRINGFIELD, IL");
         put(board().user.home_phone, "555-1234");
         // The date is stored as year, month, day and shown as month-day-year, so 940615 becomes
         // 06-15-94; the time beside it comes out as stored.
         put(board().user.last_date_on, "940615");
         put(board().user.last_time_on, "09:30");
         board().user.times_on = 1234;
         board().caller_first_name = "ANN";
     },
     "@CITY@|@HOMEPHONE@|@LASTDATEON@|@LASTTIMEON@|@NUMTIMESON@|$FIRST$|@FIRST@",
     "SPRINGFIELD, IL|555-1234|06-15-94|09:30|1,234|ANN|ANN"},
    {"fixed values", [] {}, "$YES$ $NO$ @NUMCALLS@ $LASTMSGNO$ $MSGCOUNT$ [@INCONF@]", "YES NO -1 0 0 []"},
    {"names of the board's files",
     [] {
         // These values hold @ and $ themselves, and the expected text shows that they neither
         // pair up with each other nor with the names that follow.
         start_state().system_dir = "C:\\PCB";
         start_state().home_dir = "C:\\DOOR";
         start_state().door_res_name = "\\$DOOR.RES";
     },
     "$@$ $R$ $PLAY$", "@C:\\PCB\\$DOOR.NAM \\$DOOR.RES C:\\DOOR"},
    {"heap values not loaded keep their names", [] {}, "$SYSOP$ $NODE$ @BOARDNAME@", "$SYSOP$ $NODE$ @BOARDNAME@"},
    {"unknown placeholders", [] {}, "mail me @ home, @FOO@ and $BAR$ cost $5", "mail me @ home, @FOO@ and $BAR$ cost $5"},
    {"a value holding its own name ends, and later names are still found",
     [] { board().caller_full_name = "@USER@"; }, "@USER@ $YES$", "@USER@ YES"},
    {"a name emptied by a placeholder joins its neighbours into a new one", [] {}, "$YE@INCONF@S$", "YES"},
    {"a value's characters never complete a name of the text's own",
     [] { board().caller_full_name = "ES$"; }, "$Y@USER@", "$YES$"},
    {"a value next to the text's own @ makes no colour code",
     [] { ansi_on(); board().caller_full_name = "X0C"; }, "@@USER@ @X0C", "@X0C \x1b[0;1;31m"},
    {"a value's digits are no conference number",
     [] { board().highest_conference = 5; macro_slots().p5w = 3; }, "$IFMEMBER-$5W$$", "NO 3$"},
    {"bytes like the ones that once marked values come out unchanged",
     [] { board().caller_full_name = std::string_view("\x01\x82", 2); }, std::string("\x01\x80@USER@\x01\x81", 10),
     std::string("\x01\x80\x01\x82\x01\x81", 6)},
    {"values that push the text past 255 characters are cut with it",
     [] { macro_slots().p3 = std::string(128, 'a'); }, "$3$" + std::string(200, 'b') + "$3$",
     std::string(128, 'a') + std::string(127, 'b')},
    {"non-stop", [] {}, "a$NONSTOP$b", "ab"},
    {"clear to end of line", [] {}, "a$CLREOL$b", "a\x1b[Kb"},
};

// Runs the rows independently of one another. The order inside the loop matters: reset first, so
// that no switch or slot of the previous row is left, then the local login, then the row's setup,
// which may override either.
TEST_F(MacrosTest, PlaceholdersByTable) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        reset_program_state();
        board().local_login = true;
        c.setup();
        EXPECT_EQ(expand(c.text), c.expected);
    }
}

// What a caller wrote (from the users file or any board's drop file) comes
// out as it stands wherever a macro puts it: never read as a colour code or
// a macro again, however many restarts the text's own codes make.
TEST_F(MacrosTest, CallersValuesComeOutAsTheyStand) {
    // The value holds a valid colour code, the name that brings it in, and a second macro. Were it
    // read again, the code would become an escape sequence, @USER@ would insert the value into
    // itself and $NODE$ would turn into 3.
    const std::string value = "@X4F@USER@$NODE$";
    board().ansi_mode = true;
    board().caller_full_name = value;
    board().caller_first_name = value;
    put(board().user.city, value);
    // put cuts silently at the field's width, so a value has to fit whole for the expected text
    // below to match.
    put(board().user.home_phone, "@X4F$NODE$");
    savestr(board().config.node_number, "3");
    savestr(board().config.sysop_name, value);
    savestr(board().config.board_name, value);
    macro_slots().p2 = value;
    // This local table hides the one at namespace level. Its second row sets the text's own @X0C
    // and @X07 beside a @X4F inside the values: the first two must act, the other must not.
    const std::pair<std::string, std::string> cases[] = {
        {"@USER@ $NAME$ $FIRST$ @FIRST@", value + " " + value + " " + value + " " + value},
        {"@X0C@CITY@ @HOMEPHONE@@X07", "\x1b[0;1;31m" + value + " @X4F$NODE$\x1b[0m"},
        {"$SYSOP$ of @BOARDNAME@ on $NODE$", value + " of " + value + " on 3"},
        {"$2$ @USER@", value + " " + value},
        {"@SYSDATE@ (@SYSTIME@) $NAME$ Off Abnormally", "06-15-94 (10:00) " + value + " Off Abnormally"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(expand(text), expected) << text;
    // The strings stored with savestr are released here by hand, after the last expansion that
    // reads them.
    free_str(board().config.node_number);
    free_str(board().config.sysop_name);
    free_str(board().config.board_name);
}

// A command line: the sysop's own text as command text, each value a macro
// brings in as a literal stretch of its own (two side by side stay two),
// and every byte of the sysop's text as written.
TEST_F(MacrosTest, CommandLinesKeepEachValueAsOneLiteral) {
    // The value is ten characters long and contains the very macro that brings it in, so a second
    // reading would change both the text and the lengths checked below.
    board().caller_full_name = "@X4F$NAME$";
    put(board().user.city, "A B");
    CommandLine line;
    // The byte 1 at the end belongs to the sysop's text; it has to pass through unchanged and open
    // no literal.
    expand_command_macros("RUN $NAME$$NAME$ @CITY@ \x01x", line);
    EXPECT_EQ(line.text.str(), "RUN @X4F$NAME$@X4F$NAME$ A B \x01x");
    std::vector<std::pair<int, int>> literals;
    for (int i = 0; i < line.literal_count; ++i) literals.emplace_back(line.literals[i].start, line.literals[i].length);
    // Starts count from zero. "RUN " takes 0 to 3, the names start at 4 and 14, the blank at 24 is
    // the sysop's, and the city starts at 25. Its length is 3: the inner blank counts, the field's
    // padding does not.
    EXPECT_EQ(literals, (std::vector<std::pair<int, int>>{{4, 10}, {14, 10}, {25, 3}}));
}

TEST_F(MacrosTest, ExpansionStaysWithin255Characters) {
    board().ansi_mode = true;
    // Thirty names are 150 characters going in, but nine characters each coming out would make
    // 270. Twenty-eight whole sequences fill 252; the last three characters are left unchecked.
    std::string out = expand(repeat("$RED$", 30));
    EXPECT_EQ(out.size(), 255u);
    EXPECT_EQ(out.substr(0, 252), repeat("\x1b[0;1;31m", 28));
}

TEST_F(MacrosTest, ColourCodeZeroRemembersTheLocalColourAndFFSelectsItAgain) {
    board().ansi_mode = true;
    platform::console().set_text_attr(0x1E);
    EXPECT_EQ(expand("@X00"), "");
    EXPECT_EQ(local_screen().saved_attribute, 0x1E);
    // The console colour is changed between the two codes, so the 1E sequence that follows can
    // only come from the saved attribute, not from the colour now on the screen.
    platform::console().set_text_attr(0x07);
    EXPECT_EQ(expand("@XFF"), "\x1b[0;1;33;44m");
    EXPECT_EQ(output().current_colour, "\x1b[0;1;33;44m");
}

// Both macros change the line count while the text is being expanded: the clear starts it again at
// 1, and non-stop sets it to -30000, far below any page length, so that counting lines up does not
// reach the page's end.
TEST_F(MacrosTest, ScreenClearResetsTheLineCount) {
    output().line_count = 17;
    EXPECT_EQ(expand("A@CLS@B"), "A\x1b[2J\x0c\r \rB");
    EXPECT_EQ(output().line_count, 1);
    EXPECT_EQ(expand("x$NONSTOP$"), "x");
    EXPECT_EQ(output().line_count, -30000);
}

TEST_F(MacrosTest, MoreEmptiesTheWholeTextAndMakesTheNextCheckPrompt) {
    board().user.page_length = 23;
    // Starting from 3, the count can reach 24 only by being set to one past the page length of 23.
    output().line_count = 3;
    EXPECT_EQ(expand("abc @MORE@ $YES$ def"), "");
    EXPECT_EQ(output().line_count, 24);
}

TEST_F(MacrosTest, WaitShowsThePromptAndNothingOfItsLine) {
    // Enter has to be queued before the expansion, because the prompt reads its key inside expand;
    // the last check shows that it was taken.
    m.push_keys("\r");
    start_capture();
    EXPECT_EQ(expand("some words @WAIT@ more"), "");
    std::string sent = captured();
    EXPECT_NE(sent.find("Press (Enter) to continue:"), std::string::npos);
    EXPECT_EQ(sent.find("some words"), std::string::npos);
    EXPECT_EQ(m.keys_left(), 0u);
}

TEST_F(MacrosTest, BellGoesOutAtOnceAndLeavesNothing) {
    // The alarm switch decides whether a leading bell also sounds locally. Without it the caller's
    // stream would still get the bell, but the machine's bell count would stay at 0.
    std::memcpy(board().pcb.caller_alarm, "-1", 2);
    start_capture();
    EXPECT_EQ(expand("a@BEEP@b@BEEP@"), "ab");
    EXPECT_EQ(captured(), "\a");  // one bell for the first find; the rest are removed
    EXPECT_EQ(m.bells(), 1);
}

// The blanks at the end of the stored strings are dropped when shown, so "3 " comes out as 3; the
// blank inside JOE SYSOP stays.
TEST_F(MacrosTest, LoadedHeapValuesAreTrimmed) {
    savestr(board().config.sysop_name, "JOE SYSOP   ");
    savestr(board().config.node_number, "3 ");
    savestr(board().config.board_name, "THE BOARD");
    EXPECT_EQ(expand("$SYSOP$/$NODE$/@BOARDNAME@"), "JOE SYSOP/3/THE BOARD");
    free_str(board().config.sysop_name);
    free_str(board().config.node_number);
    free_str(board().config.board_name);
}

// The text is left alone when three things meet: the log flag is on, the language field is filled,
// and the brace is the very first character. One leading blank, or a blank language, and $YES$ is
// expanded as usual.
TEST_F(MacrosTest, TraceLinesAreLeftAloneWhileTheDebugLogRuns) {
    error_state().debug_log_open = true;
    put(board().pcb.language, "FR");
    EXPECT_EQ(expand("{$YES$}"), "{$YES$}");
    EXPECT_EQ(expand(" {$YES$}"), " {YES}");
    put(board().pcb.language, "");
    EXPECT_EQ(expand("{$YES$}"), "{YES}");
    // Switched off by hand, since the flag stands for an open log and this test opened none.
    error_state().debug_log_open = false;
}

}  // namespace
