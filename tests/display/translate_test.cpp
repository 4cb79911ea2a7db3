// Translation of the caller's answers through the sysop's LNTXMORE: which
// entry applies, the replacement words and non-stop output, display
// requests with the file-security check, and commands with the caller's
// words as their arguments.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "board/board_fixture.h"
#include "files/translate.h"
#include "support/scripted_call.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace board_test {
namespace {

// Each test writes an LNTXMORE file, puts an answer in pending_input and compares what
// translate_input leaves there. The fixture brings up a local call first, so that there is a
// caller whose level the entries can be held against. What the caller sees lands in capture and
// what the sysop sees in CALLER.LOG, and the tests check both beside the new answer.
class TranslateTest : public BoardTest {
protected:
    test_support::CallerCapture capture{m};

    void SetUp() override {
        BoardTest::SetUp();
        m.set_env("COMSPEC", "C:\\COMMAND.COM");
        // It starts without entries; the display test overwrites it with one that asks for level
        // 50.
        m.write_file("C:\\PCB\\FSEC", "");
        start_local_call(10);
        board().user.expert = 'Y';  // no pause after a refusal
        capture.open();
    }
    // The caller's answer after it went through the translation file.
    std::string translated(std::string_view answer) {
        // pending_input is both the input and the result, so an earlier test step's answer is
        // overwritten here before the translation runs.
        prompt_state().pending_input = answer;
        translate_input("LNTXMORE");
        return prompt_state().pending_input.str();
    }
    std::string log() { return m.read_file("C:\\PCB\\CALLER.LOG"); }
};

TEST_F(TranslateTest, TheFirstEntryForTheWordThatTheCallersLevelReachesReplacesIt) {
    struct Case {
        const char* what;
        const char* file;
        const char* answer;
        const char* result;
    };
    // The table fits a caller at level 10: an entry at 10 applies and one at 20 is passed over. In
    // "L1X1" the digits join to 11, which is above 10, so the next line's TWO wins.
    const Case cases[] = {
        {"a level above the caller's is passed over for a later entry", "20 HELLO WORLD\r\n0 HELLO THERE\r\n",
         "HELLO", "THERE"},
        {"the first matching line wins", "0 HI ONE\r\n0 HI TWO\r\n", "HI", "ONE"},
        {"a from-word in lower case never matches", "0 hi ONE\r\n", "HI", "HI"},
        {"a comment after an entry is removed first", "0 HI ONE ; TWO\r\n", "HI", "ONE"},
        {"a line that begins with a comment is skipped", "; 0 HI NOPE\r\n\r\n   \r\n0 HI YES\r\n", "HI", "YES"},
        {"commas separate the words too; the to-text is trimmed", "10,HI,  ONE TWO  \r\n", "HI", "ONE TWO"},
        {"the level is the digits of its word", "L1X1 HI ONE\r\n0 HI TWO\r\n", "HI", "TWO"},
        {"only the first word is translated", "0 HI ONE\r\n", "HI HI", "ONE HI"},
        {"another word passes unchanged", "0 HI ONE\r\n", "HO HI", "HO HI"},
        {"lines end at a line feed alone", "0 HO NO\n0 HI ONE\n", "HI", "ONE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.write_file("LNTXMORE", c.file);
        EXPECT_EQ(translated(c.answer), c.result);
    }
    m.write_file("LNTXMORE", "0 HI ONE\r\n");
    // The file with the language's extension goes before the plain one. With it removed the plain
    // file answers again, and with neither file the answer passes unchanged.
    board().language_ext = ".FRE";
    m.write_file("LNTXMORE.FRE", "0 HI UN\r\n");
    EXPECT_EQ(translated("HI"), "UN");
    platform::dos().remove("LNTXMORE.FRE");
    EXPECT_EQ(translated("HI"), "ONE");
    platform::dos().remove("LNTXMORE");
    EXPECT_EQ(translated("HI"), "HI");
}

TEST_F(TranslateTest, AToTextEndingInNsStopsMorePromptsAndTheDebugLogSaysWhatWasTranslated) {
    m.write_file("LNTXMORE", "0 QUIT G NS\r\n");
    // A start value other than the expected one, so that the change below must come from the
    // translation.
    output().line_count = 5;
    // NS is taken out of the replacement and the caller's further word is kept: "QUIT 3" becomes
    // "G NS 3" and then "G 3".
    EXPECT_EQ(translated("QUIT 3"), "G 3");
    EXPECT_EQ(output().line_count, -30000);
    // The logged text still holds NS, with the caller's 3 already joined to it.
    EXPECT_NE(capture.bytes().find("[xlat: from=QUIT to=G NS 3]"), std::string::npos) << capture.bytes();
}

TEST_F(TranslateTest, ADisplayRequestShowsTheFileAndLeavesItsFurtherWordsAsTheNextAnswer) {
    m.write_file("LNTXMORE", "0 NEWS DISP-NEWS.TXT Q  2\r\n0 OLD DISP-GONE.TXT Q\r\n0 PLANS DISP-c:\\vault\\plans.txt\r\n");
    m.write_file("NEWS.TXT", "Today's news\r\n");
    m.make_dir("C:\\VAULT");
    m.write_file("C:\\VAULT\\PLANS.TXT", "the plans\r\n");
    m.write_file("C:\\PCB\\FSEC", "C:\\VAULT\\,*.*,50,\r\n");

    // The words after the file name become the answer with their double space kept, and the
    // caller's 7 follows them.
    EXPECT_EQ(translated("NEWS 7"), "Q  2 7");
    EXPECT_NE(capture.bytes().find("Today's news"), std::string::npos);

    // A file that isn't there is logged as rejected, yet the entry's further word Q still becomes
    // the answer.
    EXPECT_EQ(translated("OLD"), "Q");
    EXPECT_NE(log().find("      Rejected DISP request: GONE.TXT"), std::string::npos) << log();

    // The list's directory covers the name whatever its letter case.
    EXPECT_EQ(translated("PLANS"), "");
    EXPECT_EQ(capture.bytes().find("the plans"), std::string::npos);
    // A refusal leaves two log lines: the reason with the bare file name, then the request as
    // LNTXMORE spells it. The second is also shown to the caller.
    EXPECT_NE(log().find("      Insufficient Download Security for (plans.txt)"), std::string::npos) << log();
    EXPECT_NE(log().find("      Rejected DISP request: c:\\vault\\plans.txt"), std::string::npos) << log();
    EXPECT_NE(capture.bytes().find("Rejected DISP request: c:\\vault\\plans.txt"), std::string::npos);

    // A level equal to the entry's 50 is enough.
    board().security_level = 50;
    translated("PLANS");
    EXPECT_NE(capture.bytes().find("the plans"), std::string::npos);
}

TEST_F(TranslateTest, ACommandGetsTheWordsTypedAfterItAsArgumentsAndSlashIsTheNextAnswer) {
    m.write_file("LNTXMORE", "0 GAME EXEC-C:\\DOORS\\GAME.EXE /N:$NODE$\r\n");
    // Plays the part of the door program, which leaves its next command in $DOOR.CMD. That text is
    // then joined to the "/" answer.
    m.on_command([&](std::string_view, std::string_view) {
        m.write_file("C:\\PCB\\$DOOR.CMD", "R 2\r\n");
        return 0;
    });
    EXPECT_EQ(translated("GAME ONE <IN >OUT |MORE"), "/ R 2");
    ASSERT_EQ(m.commands_run().size(), 1u);
    // $NODE$ becomes 1, and the caller's <, > and | are dropped, since the command processor would
    // take them for redirection and pipes.
    EXPECT_EQ(m.commands_run()[0], "C:\\COMMAND.COM|/e:1000 /c C:\\DOORS\\GAME.EXE /N:1 ONE IN OUT MORE");
    // The literals are the values put into the command, from the macro and from the caller's
    // words, without the entry's own fixed text.
    const std::vector<std::string> literals = {"1", "ONE", "IN", "OUT", "MORE"};
    EXPECT_EQ(m.command_literals()[0], literals);

    m.on_command(nullptr);
    // The bare "/" also shows that the first run's $DOOR.CMD was used up, as the test itself
    // doesn't remove it.
    EXPECT_EQ(translated("GAME"), "/");
    EXPECT_EQ(m.commands_run()[1], "C:\\COMMAND.COM|/e:1000 /c C:\\DOORS\\GAME.EXE /N:1 ");
}

}  // namespace
}  // namespace board_test
