// The more prompt, the prompts on the line editor, the caller's pending
// answer words and the LNTTRNS trace, on the simulated PC.  The local
// call's output is captured through the debug log, which gets a copy of
// every byte the caller would receive.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "board/records.h"
#include "board/startup.h"
#include "game/game.h"
#include "platform/sim.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/text_files.h"
#include "serial/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/terminal_fixture.h"

namespace {

using terminal_test::occurrences;

// Drives the prompt functions with keys pushed into the simulated machine and compares the bytes a
// caller would have seen with the state left behind. Most tests walk a table of cases: set the
// line count and the pending words, push the keys, start a capture, make the call, then read the
// capture. The keys go in before the call, because the prompt reads them while it runs. The state
// is shared by the whole program and one test's cases run one after another, so each case sets
// what it depends on and drains keys that were not taken.
class PromptTest : public terminal_test::TerminalTest {
protected:
    // The base set-up comes first because it resets the program state and would wipe out the
    // caller's time and the user fields set here.
    void SetUp() override {
        TerminalTest::SetUp();
        caller_with_ten_hours();
        BoardData& b = board();
        // A 23-line screen.
        b.user.page_length = 23;
        // Not an expert: pause_if_needed does not wait for a user marked 'Y'.
        b.user.expert = 'N';
    }

    // Throws away keys that no prompt took.
    void drain_keys() {
        while (m.keys_left() > 0) console_read_key();
        // Both places are emptied, so that a key left over from one case cannot answer the next
        // case's prompt.
        output().type_ahead.clear();
    }
};

// ------------------------------------------------------------ answer words

TEST_F(PromptTest, WordsComeOffTheAnswerLineWithOneSeparator) {
    // Blanks before a word are skipped and blanks at the end go too, so "  Y Q " leaves "Q". A
    // semicolon at the front is not skipped: it ends an empty word.
    struct Case {
        const char* line;
        const char* word;
        const char* rest;
    } cases[] = {
        {"  Y Q ", "Y", "Q"},
        {"A;;B", "A", ";B"},  // the second separator is left: an empty word follows
        {";B", "", "B"},
        {"A,B C", "A", "B C"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // next_word shortens the line it is given, so each case works on its own copy.
        Str255 line(c.line);
        EXPECT_EQ(next_word(line), c.word);
        EXPECT_EQ(line, c.rest);
    }

    // 200 + 1 + 4 = 205 characters, which still fit a Str255; the cut to 128 is therefore
    // next_word's own.
    const std::string long_text = std::string(200, 'X') + " NEXT";
    Str255 long_line(long_text);
    EXPECT_EQ(next_word(long_line).size(), 128u);
    EXPECT_EQ(long_line, "NEXT");  // the whole word went, not only its first 128
}

TEST_F(PromptTest, GetAndUngetWord) {
    PromptState& p = prompt_state();
    p.pending_input = "12X3 R";
    output().line_count = 1000;  // a listing stopped by "N"
    // The value is built from the digits alone, so "12X3" gives 123 with the X passed over. Taking
    // a word also starts the line count again at 1.
    get_word();
    EXPECT_EQ(p.current_word, "12X3");
    EXPECT_EQ(p.current_word_value, 123);
    EXPECT_EQ(p.pending_input, "R");
    EXPECT_EQ(output().line_count, 1);

    // The word goes back in front with one blank between, and the blanks at the end of the pending
    // line are lost.
    p.current_word = "Q";
    p.pending_input = "R  ";
    unget_word();
    EXPECT_EQ(p.pending_input, "Q R");

    // An empty word must add nothing, not even the separating blank.
    p.current_word.clear();
    unget_word();
    EXPECT_EQ(p.pending_input, "Q R");
}

// ------------------------------------------------------------------ prompts

TEST_F(PromptTest, AskReadsTheAnswerInCapitalsWithTheNonStopSuffix) {
    // The suffix counts only behind another answer: "ns" alone is an ordinary answer. The third
    // case runs with -30000 left by the second, so its count of 2 shows that ask starts the count
    // afresh.
    struct Case {
        const char* keys;
        const char* pending;
        int16_t line_count;
    } cases[] = {
        {"abc ns\r", "ABC", -30000},
        {"abc;ns\r", "ABC", -30000},
        {"a ns b\r", "A NS B", 2},  // only at the end of the line
        {"ns\r", "NS", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        m.push_keys(c.keys);
        ask("Go", "(Y/N)?");
        EXPECT_EQ(prompt_state().pending_input, c.pending);
        EXPECT_EQ(output().line_count, c.line_count);
    }

    m.push_keys("\r");
    start_capture();
    ask_with_none("Pick", "(A)/(B) ");
    std::string seen = captured();
    // The prompt is 5 + 8 + 14 = 27 characters long. What follows is only the line end, as an
    // empty answer echoes nothing else.
    EXPECT_EQ(seen.substr(0, 27), "Pick (A)/(B) (Enter)=none? ");
    EXPECT_EQ(seen.substr(27), "\r\n");
}

TEST_F(PromptTest, PauseIfNeededWaitsOnlyAfterLinesWereShown) {
    // Each later row changes one thing in the first, the only one that waits. A count of 1 means
    // no lines since the last prompt, and 1000 marks a listing already stopped.
    struct Case {
        char expert;
        bool more_off;
        int16_t line_count;
        bool waits;
    } cases[] = {
        {'N', false, 5, true},
        {'Y', false, 5, false},
        {'N', true, 5, false},
        {'N', false, 1, false},
        {'N', false, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line_count);
        board().user.expert = c.expert;
        start_state().more_prompts_off = c.more_off;
        output().line_count = c.line_count;
        prompt_state().pending_input = "OLD";
        // Enter is pushed in every case, so that a pause can end; where none comes, the key stays
        // behind for drain_keys.
        m.push_keys("\r");
        start_capture();
        pause_if_needed();
        bool waited = captured().find("Press (Enter) to continue:") != std::string::npos;
        EXPECT_EQ(waited, c.waits);
        if (c.waits) {
            EXPECT_EQ(prompt_state().pending_input, "");  // the old answers were dropped
            EXPECT_EQ(output().line_count, 1);
        }
        drain_keys();
    }
}

// -------------------------------------------------------------- more_check

TEST_F(PromptTest, MoreAnswers) {
    // Words behind "n" stay pending for the next prompt, while those behind "y" are dropped
    // because the listing goes on.
    struct Case {
        const char* keys;
        bool stop;
        int16_t line_count;
        const char* pending;
    } cases[] = {
        {"\r", false, 1, ""},
        {"y\r", false, 1, ""},
        {"n\r", true, 1000, ""},
        {"ns\r", false, -30000, ""},
        {"q\r", true, 1000, "Q"},    // not an answer here: kept for the next prompt
        {"n q\r", true, 1000, "Q"},
        {"y q\r", false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // One more than the page length of 23, the lowest count that prompts.
        output().line_count = 24;
        prompt_state().pending_input.clear();
        // more_check takes its own answer, yet must leave the word the caller's code had taken
        // before.
        prompt_state().current_word = "W";
        m.push_keys(c.keys);
        start_capture();
        EXPECT_EQ(more_check(), c.stop);
        std::string seen = captured();
        EXPECT_NE(seen.find("More: (Enter) or (Y)es, (N)o, (NS)non-stop? "), std::string::npos);
        EXPECT_NE(seen.find(" left) "), std::string::npos);  // the time left before it
        EXPECT_EQ(output().line_count, c.line_count);
        EXPECT_EQ(prompt_state().pending_input, c.pending);
        EXPECT_EQ(prompt_state().current_word, "W");
        EXPECT_EQ(m.keys_left(), 0u);
    }

    // In local mode the time left is not shown.
    start_state().run_mode = 'K';
    // Set again because the last answer put the count back to 1, which would bring no prompt.
    output().line_count = 24;
    m.push_keys("\r");
    start_capture();
    EXPECT_FALSE(more_check());
    EXPECT_EQ(captured().find(" left) "), std::string::npos);
}

TEST_F(PromptTest, WhenTheMorePromptComes) {
    // The prompt comes when the count is above the page length, not when it equals it. Non-stop
    // mode works through the same comparison: -30000 stays far below any page length.
    struct Case {
        uint8_t page_length;
        int16_t line_count;
        bool more_off;
        bool prompts;
    } cases[] = {
        {23, 23, false, false},
        {23, 24, false, true},
        {6, 7, false, true},
        {5, 100, false, false},  // page lengths up to 5 switch the prompt off
        {0, 100, false, false},
        {23, 24, true, false},
        {23, -30000, false, false},
    };
    for (const Case& c : cases) {
        // Puts both numbers of a case into one: page length 23 with count 24 shows as 2300024.
        SCOPED_TRACE(int(c.page_length) * 100000 + c.line_count);
        board().user.page_length = c.page_length;
        start_state().more_prompts_off = c.more_off;
        output().line_count = c.line_count;
        m.push_keys("\r");
        start_capture();
        // False in every case, since Enter means yes and a check without a prompt also lets the
        // listing go on. Only the captured text tells the two apart.
        EXPECT_FALSE(more_check());
        EXPECT_EQ(captured().find("More:") != std::string::npos, c.prompts);
        drain_keys();
    }

    start_state().more_prompts_off = false;
    board().user.page_length = 23;
    // A count of 1 would not prompt on a 23-line page, so the prompt below is due to force_more.
    output().line_count = 1;
    force_more();
    m.push_keys("\r");
    start_capture();
    more_check();
    EXPECT_NE(captured().find("More:"), std::string::npos);
}

TEST_F(PromptTest, AListingStopsAtEveryFullPage) {
    struct Case {
        const char* keys;
        int lines_shown;
        int prompts;
    } cases[] = {
        {"n\r", 23, 1},
        {"ns\r", 100, 1},
        {"\r\r\r\r", 100, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        output().line_count = 1;
        m.push_keys(c.keys);
        start_capture();
        int shown = 0;
        for (int i = 0; i < 100; ++i) {
            show_line("line");
            ++shown;
            if (more_check()) break;
        }
        std::string seen = captured();
        EXPECT_EQ(shown, c.lines_shown);
        EXPECT_EQ(occurrences(seen, "More:"), c.prompts);
        EXPECT_EQ(occurrences(seen.substr(0, seen.find("More:")), "line\r\n"), 23);
        EXPECT_EQ(m.keys_left(), 0u);
    }
}

TEST_F(PromptTest, ACursorPositionedScreenCountsByItsRow) {
    board().user.page_length = 10;
    for (bool moved : {true, false}) {
        SCOPED_TRACE(moved);
        output().line_count = 1;
        emit_raw("\x1b[10;1f");
        // Without the flag the row is ignored and only lines are counted: 1 + 1 = 2, well within
        // the page of 10.
        if (!moved) local_screen().cursor_moved = false;
        show_line("x");  // the last line now ends on row 11
        m.push_keys("\r");
        start_capture();
        more_check();
        EXPECT_EQ(captured().find("More:") != std::string::npos, moved);
        if (!moved) {
            EXPECT_EQ(output().line_count, 2);
        }
        drain_keys();
    }
}

TEST_F(PromptTest, TheListingGoesOnInItsColour) {
    board().ansi_mode = true;
    emit_raw(colour_sequence("0;1;32"));
    output().line_count = 24;
    m.push_keys("\r");
    start_capture();
    EXPECT_FALSE(more_check());
    std::string seen = captured();
    EXPECT_EQ(output().current_colour, "\x1b[0;1;32m");
    // Stops the test here if the text is too short, as size() - 9 would wrap round to a huge
    // position. The colour sequence is 9 bytes: ESC, the bracket, six characters and the m.
    ASSERT_GE(seen.size(), 9u);
    EXPECT_EQ(seen.substr(seen.size() - 9), "\x1b[0;1;32m");
    EXPECT_NE(seen.find("\x1b[0;1;33m"), std::string::npos);  // the prompt was yellow
}

TEST_F(PromptTest, TheTwentiethShowingDropsTheCaller) {
    // A check that does not prompt leaves the count as it found it: the
    // help file shown for "?" makes such a check of its own.
    error_state().input_error_count = 7;
    output().line_count = 1;
    EXPECT_FALSE(more_check());
    EXPECT_EQ(error_state().input_error_count, 7);

    error_state().input_error_count = 3;
    // Five answers more than are needed, so it is the prompt's own limit that ends it at 20 and
    // not a lack of keys. The 3 set before neither shortens the run nor is lost: it is back
    // afterwards.
    for (int i = 0; i < 25; ++i) m.push_keys("?\r");
    output().line_count = 24;
    start_capture();
    EXPECT_TRUE(more_check());
    std::string seen = captured();
    EXPECT_TRUE(drop_caller());
    EXPECT_EQ(occurrences(seen, "More:"), 20);
    EXPECT_NE(seen.find("Excessive Input Errors!"), std::string::npos);
    EXPECT_EQ(error_state().input_error_count, 3);

    // Once the call must end a listing stops without a prompt.
    output().line_count = 24;
    start_capture();
    EXPECT_TRUE(more_check());
    EXPECT_EQ(captured().find("More:"), std::string::npos);
}

// -------------------------------------------------------------------- trace

TEST_F(PromptTest, TheTraceShowsEveryTextOfThreeOrMoreCharacters) {
    start_capture();
    show("Hello");
    EXPECT_EQ(captured(), "Hello");

    // Set between two captures, so the same "Hello" is seen without and with the trace. Each
    // traced text comes first in braces on a line of its own; "Hi" has two characters and gets
    // none.
    m.set_env("LNTTRNS", "on");
    start_capture();
    show("Hello");
    show_plain("Hi");
    show_plain("abc");
    EXPECT_EQ(captured(), "{Hello}\r\nHello" "Hi" "{abc}\r\nabc");
}

}  // namespace
