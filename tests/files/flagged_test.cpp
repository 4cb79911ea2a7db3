// The caller's flagged files: flagging from the answer line or the prompt,
// unflagging whole entries, the list's limit and what the caller is shown.
#include <gtest/gtest.h>

#include <string>

#include "board/records.h"
#include "files/flagged.h"
#include "support/scripted_call.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/terminal_fixture.h"

namespace {

using terminal_test::occurrences;

// Answers flag_files and the more prompt as a caller would, then checks the flag list and the text
// shown. The helper flag() puts the old list and the rest of the answer line into the shared
// program state, runs flag_files and returns just what that call displayed. Keys for a prompt have
// to be queued before the call, because the prompt reads them before the call returns.
class FlagTest : public terminal_test::TerminalTest {
protected:
    test_support::CallerCapture capture{m};

    void SetUp() override {
        TerminalTest::SetUp();
        caller_with_ten_hours();
        capture.open();
    }

    // flag_files with the rest of the caller's answer line; what it showed.
    std::string flag(std::string_view rest, std::string_view list_before = "") {
        // Without list_before the list is emptied, so nothing flagged by an earlier call carries
        // over.
        flag_state().flag_list = list_before;
        prompt_state().pending_input = rest;
        // The capture keeps growing during a test; this offset separates the new text from the
        // old.
        std::size_t before = capture.bytes().size();
        flag_files();
        return capture.bytes().substr(before);
    }
    std::string list() { return flag_state().flag_list.str(); }
};

TEST_F(FlagTest, NamesOnTheAnswerLineJoinTheList) {
    struct Case {
        const char* before;
        const char* rest;
        const char* after;
    };
    // Names are stored in upper case. Two blanks between names stay two, but a blank at the end is
    // dropped.
    const Case cases[] = {
        {"", "A.ZIP;B.ZIP", "A.ZIP B.ZIP"},
        {"", "a.zip  b.zip ", "A.ZIP  B.ZIP"},
        {"OLD.ZIP", "NEW.ZIP", "OLD.ZIP NEW.ZIP"},
        // Ten semicolons become blanks; the eleventh and later stay.
        {"", "A B;C;D;E;F;G;H;I;J;K;L;M", "A B C D E F G H I J K L;M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        flag(c.rest, c.before);
        EXPECT_EQ(list(), c.after);
        // The names must be used up, or the next prompt would take them as its answer.
        EXPECT_EQ(prompt_state().pending_input, "");
    }
}

TEST_F(FlagTest, FWithNothingAfterItAsksAndEnterAloneFlagsNothing) {
    m.push_keys("\r");
    std::string shown = flag("", "A.ZIP");
    EXPECT_EQ(list(), "A.ZIP");
    EXPECT_NE(shown.find("Flagged files: A.ZIP"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Filename(s) to flag:"), std::string::npos) << shown;
    EXPECT_NE(shown.find("(U)nflag, (Enter)=none? "), std::string::npos) << shown;

    m.push_keys("c.zip\r");
    flag("", "A.ZIP");
    EXPECT_EQ(list(), "A.ZIP C.ZIP");
}

TEST_F(FlagTest, UnflaggingRemovesWholeEntriesWithOneBlank) {
    struct Case {
        const char* before;
        const char* names;
        const char* after;
        bool found;
    };
    // A name counts only as a whole entry: AB does not match the start of ABC.ZIP, and A.ZIP skips
    // the end of XA.ZIP to remove the entry after it. Two neighbouring names can go in one answer.
    const Case cases[] = {
        {"A.ZIP B.ZIP C.ZIP", "A.ZIP", "B.ZIP C.ZIP", true},
        {"A.ZIP B.ZIP C.ZIP", "B.ZIP", "A.ZIP C.ZIP", true},
        {"A.ZIP B.ZIP C.ZIP", "C.ZIP", "A.ZIP B.ZIP", true},
        {"A.ZIP B.ZIP C.ZIP", "B.ZIP C.ZIP", "A.ZIP", true},
        {"A.ZIP", "A.ZIP", "", true},
        {"ABC.ZIP", "AB", "ABC.ZIP", false},
        {"XA.ZIP A.ZIP", "A.ZIP", "XA.ZIP", true},
        {"A.ZIP B.ZIP", "*", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " - " + c.names);
        std::string shown = flag(std::string("U ") + c.names, c.before);
        EXPECT_EQ(list(), c.after);
        // Both sides are truth values, so the message must appear when the name is missing and
        // stay away when it is found.
        EXPECT_EQ(shown.find("No such flag: ") != std::string::npos, !c.found) << shown;
        if (!c.found) {
            EXPECT_NE(shown.find(std::string("No such flag: ") + c.names), std::string::npos);
        }
        if (*c.after == '\0') {
            EXPECT_NE(shown.find("No flags present."), std::string::npos) << shown;
        }
    }
    m.push_keys("b.zip\r");
    std::string shown = flag("U", "A.ZIP B.ZIP");
    EXPECT_NE(shown.find("Filename(s) to UNflag: (*)all, (Enter)=none? "), std::string::npos) << shown;
    EXPECT_EQ(list(), "A.ZIP");
}

TEST_F(FlagTest, FAtTheMorePromptFlagsAndTheListingGoesOnAfterTheNextAnswer) {
    board().user.page_length = 23;
    // One line past the page length of 23, so that more_check stops to ask.
    output().line_count = 24;
    // The first Enter ends the flagging answer, the second answers the prompt that comes back,
    // hence two prompts below.
    m.push_keys("f b.zip;c.zip\r\r");
    EXPECT_FALSE(more_check());
    EXPECT_EQ(list(), "B.ZIP C.ZIP");
    EXPECT_EQ(occurrences(capture.bytes(), "More:"), 2);
}

TEST_F(FlagTest, AFullListIsCutAt255WithAWarning) {
    std::string names;
    // Each entry takes 12 characters, 360 in all. 21 entries fill 252, so the cut at 255 falls
    // inside the 22nd name.
    for (int i = 0; i < 30; ++i) names += "FILE" + std::to_string(100 + i) + ".ZIP ";
    std::string shown = flag(names);
    EXPECT_EQ(list().size(), 255u);
    EXPECT_NE(shown.find("WARNING:  Too many files flagged!  Please download before flagging any more."),
              std::string::npos);
    // This call starts from an empty list again, so the warning must not linger from the call
    // before.
    shown = flag("ONE.ZIP");
    EXPECT_EQ(shown.find("WARNING"), std::string::npos);
}

}  // namespace
