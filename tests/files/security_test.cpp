// The file-security list and its password prompt: which record covers a
// file, levels, passwords (and that a typed password goes nowhere), the
// list's field rules and a list that is missing.
#include <gtest/gtest.h>

#include <string>

#include "board/board_fixture.h"
#include "files/security.h"
#include "support/scripted_call.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace board_test {
namespace {

constexpr const char* list_name = "C:\\PCB\\FSEC";

// Records for every ZIP file, the FILES folder's secret, its documents
// and the rest of it, and a vault.
constexpr const char* the_list =
    "; the board's file security\r\n"
    "  ,*.ZIP,0,FREE\r\n"
    "C:\\FILES\\,SECRET.TXT,0,OpenSesame\r\n"
    "C:\\FILES,*.DOC,20,notime\r\n"
    "C:\\FILES,*.*,0,\r\n"
    "C:\\VAULT,*.*,50,\r\n";

class SecurityTest : public BoardTest {
protected:
    test_support::CallerCapture capture{m};

    void SetUp() override {
        BoardTest::SetUp();
        start_local_call(10);
        board().user.expert = 'N';
        board().user.page_length = 23;
        capture.open();
        m.write_file(list_name, the_list);
    }
    std::string log() { return m.read_file("C:\\PCB\\CALLER.LOG"); }
    std::string screens() { return screen_text(m) + capture.bytes() + output().last_line.str(); }
};

TEST_F(SecurityTest, TheFirstRecordThatCoversTheFileDecides) {
    struct Case {
        const char* file;
        const char* keys;     // typed at the password prompt, if one comes
        bool allowed;
        const char* message;  // shown and logged, or nullptr
    };
    const Case cases[] = {
        {"C:\\OTHER\\GAME.ZIP", "", true, nullptr},     // an empty path covers every folder; FREE asks nothing
        {"C:\\FILES\\GAME.ZIP", "", true, nullptr},
        {"C:\\FILES\\README.TXT", "", true, nullptr},
        {"C:\\ELSEWHERE\\README.TXT", "", true, nullptr},  // no record covers it
        {"C:\\FILES\\REPORT.DOC", "", false, "Insufficient Download Security for (*.DOC)"},
        {"C:\\VAULT\\PLANS.TXT", "", false, "Insufficient Download Security for (PLANS.TXT)"},
        {"C:\\FILES\\SECRET.TXT", "opensesame\r", true, nullptr},
        {"C:\\FILES\\SECRET.TXT", "\r", false, nullptr},  // Enter alone: refused without a word
        {"C:\\FILES\\SECRET.TXT", "sesame\r", false, "Incorrect password for (SECRET.TXT)!"},
    };
    board().user.expert = 'Y';  // no pause after a refusal
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.keys);
        std::size_t log_before = log().size();
        std::size_t shown_before = capture.bytes().size();
        m.push_keys(c.keys);
        output().line_count = 1;
        EXPECT_EQ(check_file_access(c.file, list_name), c.allowed);
        EXPECT_EQ(m.keys_left(), 0u);
        std::string logged = log().substr(log_before);
        std::string shown = capture.bytes().substr(shown_before);
        EXPECT_EQ(shown.find("Enter password") != std::string::npos, *c.keys != '\0') << shown;
        if (c.message) {
            EXPECT_NE(logged.find(std::string("      ") + c.message), std::string::npos) << logged;
            EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        } else {
            EXPECT_EQ(logged, "");
        }
    }
    EXPECT_FALSE(reader_is_open());
}

TEST_F(SecurityTest, ARefusalWaitsForEnterUnlessTheCallerIsAnExpert) {
    m.push_keys("\r");
    output().line_count = 5;
    EXPECT_FALSE(check_file_access("C:\\VAULT\\PLANS.TXT", list_name));
    EXPECT_EQ(m.keys_left(), 0u);
    EXPECT_NE(capture.bytes().find("Press (Enter) to continue:"), std::string::npos);
}

TEST_F(SecurityTest, TheTypedPasswordIsEchoedAsDotsAndNeverShownOrLogged) {
    // A sysop action redraws the prompt line halfway through the typing.
    m.push_keys("Xq9");
    m.at(2000, [] { request_redraw(); });
    m.at(4000, [this] { m.push_keys("zkv7jw\r\r"); });  // the last Enter for the pause
    output().line_count = 1;
    EXPECT_FALSE(check_file_access("C:\\FILES\\SECRET.TXT", list_name));
    std::string all = screens() + log();
    EXPECT_NE(capture.bytes().find("Enter password for (SECRET.TXT) access: "), std::string::npos);
    // Three dots typed, redrawn as three, six more typed.
    EXPECT_NE(screen_text(m).find("access: .........      "), std::string::npos) << screen_text(m);
    for (const char* part : {"Xq9", "XQ9", "xq9", "zkv7", "ZKV7"}) EXPECT_EQ(all.find(part), std::string::npos) << part;
    EXPECT_FALSE(m.file_exists("C:\\DOOR\\$door.err"));
}

TEST_F(SecurityTest, FieldsFollowTheListsReadingRules) {
    struct Case {
        const char* what;
        std::string list;
        bool allowed;  // for C:\FILES\NOTES.TXT at level 7
    };
    const Case cases[] = {
        {"line feeds alone end lines", "; a comment\nC:\\FILES,*.TXT,20,\n", false},
        {"a comment may stand where a field begins", "C:\\FILES,*.TXT,;a note\r\n20,\r\n", false},
        {"a level of more than 10 characters keeps the first 9 and the last",
         "C:\\FILES,*.TXT,00000000095,\r\n", true},
        {"a level of 10 characters is read whole", "C:\\FILES,*.TXT,0000000009,\r\n", false},
        {"a record cut short by the end of the list matches nothing", "C:\\FILES,", true},
        {"an empty list lets everything through", "", true},
    };
    board().security_level = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.write_file(list_name, c.list);
        m.push_keys("\r");  // for the pause after a refusal
        output().line_count = 1;
        EXPECT_EQ(check_file_access("C:\\FILES\\NOTES.TXT", list_name), c.allowed);
        m.push_keys("");
        while (m.keys_left() > 0) console_read_key();
    }
}

TEST_F(SecurityTest, AMissingListIsFatal) {
    platform::dos().remove(list_name);
    EXPECT_EQ(exit_code_of([] { check_file_access("C:\\FILES\\NOTES.TXT", list_name); }), 99);
    EXPECT_NE(log().find("[701] Can't open: C:\\PCB\\FSEC"), std::string::npos) << log();
}

}  // namespace
}  // namespace board_test
