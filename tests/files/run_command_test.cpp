// An external command during a call from a caller: the line handed to the
// program and back without a hang-up, the board files saved and read again
// around it with EXECSAVE, the result and command files it leaves, and what
// reaches it as literal arguments.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/board_files.h"
#include "board/board_fixture.h"
#include "files/commands.h"
#include "platform/sim_line.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "support/scripted_call.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace board_test {
namespace {

class RunCommandTest : public BoardTest {
protected:
    std::unique_ptr<platform::sim::SimSerial> serial;
    platform::sim::SimLine* line = nullptr;

    void SetUp() override {
        BoardTest::SetUp();
        write_dat();
        write_users();
        m.set_env("COMSPEC", "C:\\COMMAND.COM");
        serial = std::make_unique<platform::sim::SimSerial>(m);
        line = &serial->line(1);
        m.write_file("C:\\PCB\\PCBOARD.SYS", DropFile().bytes());
        start_with({"NONE", "C:\\PCB"});
        start_door();
        line->take_sent();
    }
    void TearDown() override {
        BoardTest::TearDown();
        serial.reset();
    }
    // Everything the door has read from the caller by now.
    std::string read_from_caller() {
        std::string got;
        while (com_available()) got += char(com_read());
        return got;
    }
};

TEST_F(RunCommandTest, TheProgramHasTheCallersLineWhileItRunsAndTheCallGoesOn) {
    test_support::CallerCapture capture(m);
    capture.open();  // the debug log shows the command and the way back
    show_plain("before the command");
    bool lent = false;
    std::string sent_before;
    m.on_command([&](std::string_view, std::string_view) {
        lent = line->lent();
        sent_before = line->sent();
        line->send("typed for the program");
        return 0;
    });
    run_command("C:\\DOORS\\QUIZ.EXE");
    EXPECT_TRUE(lent);
    EXPECT_NE(sent_before.find("before the command"), std::string::npos) << sent_before;
    EXPECT_NE(sent_before.find("COMMAND: C:\\DOORS\\QUIZ.EXE"), std::string::npos) << sent_before;
    EXPECT_FALSE(line->lent());
    for (const auto& change : line->dtr_changes()) EXPECT_TRUE(change.second) << "DTR dropped at " << change.first;
    EXPECT_TRUE(line->state().connected());
    EXPECT_TRUE(carrier_present());
    EXPECT_FALSE(drop_caller());
    // What the program left unread is the door's again.
    EXPECT_EQ(read_from_caller(), "typed for the program");
    EXPECT_NE(line->sent().find("[BACK FROM SHELL]"), std::string::npos);
}

TEST_F(RunCommandTest, ExecsaveOnWritesTheBoardFilesBeforeAndReadsThemAfter) {
    for (const char* setting : {static_cast<const char*>(nullptr), "on", "ON"}) {
        SCOPED_TRACE(setting ? setting : "unset");
        bool saving = setting && std::string(setting) == "ON";
        if (setting)
            m.set_env("EXECSAVE", setting);
        else
            m.unset_env("EXECSAVE");
        DropFile before;
        m.write_file("C:\\PCB\\PCBOARD.SYS", before.bytes());
        write_users();
        load_user();
        DropFile::set(board().pcb.first_name, "JACK");
        DropFile::set(board().user.city, "NEWTOWN");

        std::string drop_seen, users_seen;
        m.on_command([&](std::string_view, std::string_view) {
            drop_seen = m.read_file("C:\\PCB\\PCBOARD.SYS");
            users_seen = m.read_file("C:\\PCB\\USERS");
            DropFile changed;
            DropFile::set(changed.pcb.first_name, "JILL");
            m.write_file("C:\\PCB\\PCBOARD.SYS", changed.bytes());
            std::string users = users_seen;
            users.replace(400 + 25, 7, "OLDTOWN");  // record 2's city
            m.write_file("C:\\PCB\\USERS", users);
            return 0;
        });
        run_command("C:\\DOORS\\QUIZ.EXE");
        EXPECT_EQ(drop_seen.find("JACK") != std::string::npos, saving);
        EXPECT_EQ(users_seen.find("NEWTOWN") != std::string::npos, saving);
        EXPECT_EQ(board().caller_first_name, saving ? "JILL" : "JOHN");
        EXPECT_EQ(field(board().user.city).substr(0, 7), saving ? "OLDTOWN" : "NEWTOWN");
    }
}

TEST_F(RunCommandTest, TheResultFileIsShownAndDeletedAndTheCommandFileIsTheNextAnswer) {
    m.on_command([&](std::string_view, std::string_view) {
        m.write_file("C:\\$DOOR.RES", "C:\\FILES\\GAME.ZIP is ready\r\n");
        m.write_file("C:\\PCB\\$DOOR.CMD", "Q 2\r\n");
        return 0;
    });
    prompt_state().pending_input = "/";
    run_command("C:\\DOORS\\QUIZ.EXE");
    std::string sent = line->take_sent();
    std::size_t bell = sent.find('\a');
    ASSERT_NE(bell, std::string::npos);
    EXPECT_NE(sent.find("GAME.ZIP is ready \r\n\r\n", bell), std::string::npos) << sent;
    EXPECT_EQ(sent.find("FILES"), std::string::npos) << sent;
    EXPECT_FALSE(m.file_exists("C:\\$DOOR.RES"));
    EXPECT_FALSE(m.file_exists("C:\\PCB\\$DOOR.CMD"));
    EXPECT_EQ(prompt_state().pending_input, "Q 2");
    EXPECT_EQ(output().line_count, 3);  // 1 after the run, the result's line and one more line end

    m.on_command(nullptr);
    run_command("C:\\DOORS\\QUIZ.EXE");
    EXPECT_EQ(prompt_state().pending_input, "");
    EXPECT_EQ(line->take_sent().find('\a'), std::string::npos);
}

TEST_F(RunCommandTest, MacroValuesAndTheCallersWordsAreLiteralArguments) {
    board().caller_full_name = "JO'HN; $(X)";
    DropFile::set(board().user.city, "DALLAS, TX");
    // The sysop's command, then what the caller typed after the word:
    // macros are filled in only in the sysop's part.
    std::string own = "C:\\DOORS\\QUIZ.EXE $NAME$ --city=@CITY@ $3$ ";
    run_command(own + "ONE  TWO\nTHREE $NAME$", own.size());
    ASSERT_EQ(m.commands_run().size(), 1u);
    EXPECT_EQ(m.commands_run()[0],
              "C:\\COMMAND.COM|/e:1000 /c C:\\DOORS\\QUIZ.EXE JO'HN; $(X) --city=DALLAS, TX  ONE TWO THREE $NAME$");
    const std::vector<std::string> literals = {"JO'HN; $(X)", "DALLAS, TX", "ONE", "TWO", "THREE", "$NAME$"};
    EXPECT_EQ(m.command_literals()[0], literals);
}

// The caller's words count toward the command processor's limit: a line of
// 125 characters runs, one of 126 is warned about and not run at all.
TEST_F(RunCommandTest, CallersWordsThatMakeTheLineTooLongStopTheRun) {
    const std::string own = "C:\\DOORS\\QUIZ.EXE ";  // 11 + 18 characters with the switches
    struct Case {
        std::size_t words;  // the length of the caller's one word
        bool runs;
    };
    for (const Case& c : {Case{96, true}, Case{97, false}}) {
        SCOPED_TRACE(c.words);
        const std::size_t words = c.words;
        const bool runs = c.runs;
        std::size_t before = m.commands_run().size();
        std::size_t log_before = m.read_file("C:\\PCB\\CALLER.LOG").size();
        run_command(own + std::string(words, 'W'), own.size());
        EXPECT_EQ(m.commands_run().size() - before, runs ? 1u : 0u);
        std::string logged = m.read_file("C:\\PCB\\CALLER.LOG").substr(log_before);
        EXPECT_EQ(logged.find("WARNING: COMMAND LINE TOO LONG!") != std::string::npos, !runs) << logged;
        EXPECT_FALSE(line->lent());
        EXPECT_TRUE(carrier_present());
    }
}

}  // namespace
}  // namespace board_test
