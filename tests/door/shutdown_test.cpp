// Handing the call back: the caller log and its printer copy, the three
// roads of end_door with the files each leaves, and $DOOR.CMD.
#include "board/board_files.h"
#include "board/records.h"
#include "board/board_fixture.h"
#include "door/shutdown.h"
#include "files/commands.h"
#include "files/translate.h"
#include "serial/carrier.h"
#include "terminal/caller_log.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace board_test {
namespace {

// The tests bring a call up, let end_door finish it and then read what it left in CALLER.LOG,
// PCBOARD.SYS and USERS. A local call gets its logoff entries from the door, an ordinary remote
// one gets none, and a dropped caller is logged off by the door if PCB-G is set. The carrier flag
// and the run mode are shared program state, so tests that need them changed do it between start
// and end. The remaining tests cover the log, the printer copy and take_door_cmd without ending a
// call.
class ShutdownTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        write_dat();
        write_users();
    }
    // A remote call up and running, as start_door leaves it.
    void remote_call(const DropFile& drop = DropFile(), std::vector<std::string> words = {"NONE", "C:\\PCB"}) {
        // A fixed 200 bytes, so that the tests can compare the file before and after by offset.
        m.write_file("C:\\PCB\\PCBOARD.SYS", drop.bytes(200));
        start_with(std::move(words));
        start_door();
        carrier_state().drop_caller = false;  // the sim line has no carrier; the tests decide
    }
    int end() {
        // end_door ends the program, so its exit code has to be caught for the test to go on and
        // look at the files.
        return exit_code_of([] { end_door(); });
    }
    // The row of the local screen that holds text, or 0.
    int row_with(std::string_view text) {
        // Rows count from 1, which leaves 0 free to mean that the text isn't there.
        for (int y = 1; y <= 25; ++y)
            if (m.screen_row(y).find(text) != std::string::npos) return y;
        return 0;
    }
    uint8_t attr_at(std::string_view text) {
        int y = row_with(text);
        if (y == 0) return 0;
        // find counts from 0 and screen cells from 1: a text at the start of a row has index 0 and
        // column 1.
        return m.screen_cell(int(m.screen_row(y).find(text)) + 1, y).attr;
    }
};

TEST_F(ShutdownTest, CallerLogLinesAreExactly62CharactersWithMacrosExpanded) {
    start_with({"NONE", "C:\\PCB"});
    read_pcboard_dat();
    caller_log_line(std::string(70, 'x'));
    caller_log_line("@SYSDATE@ short");
    caller_log_line("");
    std::string raw = m.read_file("C:\\PCB\\CALLER.LOG");
    // The 70 letters are cut to 62, and an empty text still makes a full line of 62 blanks. The
    // macro is expanded before the padding, so the date doesn't change the line's length.
    EXPECT_EQ(raw, std::string(62, 'x') + "\r\n" + log_line("06-15-94 short") + "\r\n" + std::string(62, ' ') + "\r\n");
}

TEST_F(ShutdownTest, NoCallerLogNamedKeepsNoLine) {
    start_with({"NONE", "C:\\PCB"});
    savestr(board().config.caller_log, "");
    caller_log_line("nowhere");
    EXPECT_FALSE(m.file_exists("C:\\PCB\\CALLER.LOG"));
    // An empty log name counts as a choice, not as an error, so no error report appears either.
    EXPECT_FALSE(m.file_exists("C:\\DOOR\\$door.err"));
}

TEST_F(ShutdownTest, PrinterGetsACopyUntilItTimesOut) {
    start_with({"NONE", "C:\\PCB"});
    read_pcboard_dat();
    board().config.printer_port = 1;
    // "-1" in the drop file's printer field stands for on; the timeout below turns it to " 0".
    std::memcpy(board().pcb.printer, "-1", 2);
    output().printer_echo = true;
    log_message("printed", false);
    // The printer's copy keeps the indent of six blanks but isn't padded to 62 characters as the
    // log line is.
    EXPECT_EQ(m.printed(0), "      printed\r\n");

    // One timeout switches the printer off for the rest of the call: both the drop file's field
    // and the echo are cleared.
    m.set_printer_timeout(0, true);
    log_message("lost", false);
    EXPECT_EQ(std::string(board().pcb.printer, 2), " 0");
    EXPECT_FALSE(output().printer_echo);
    // The printer answers again, but the cleared flag keeps "after" off it. The log still has all
    // three lines, so a dead printer costs no log entry.
    m.set_printer_timeout(0, false);
    log_message("after", false);
    EXPECT_EQ(m.printed(0), "      printed\r\n");
    std::vector<std::string> log = caller_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], log_line("      lost"));
}

TEST_F(ShutdownTest, PrinterPortZeroPrintsNothing) {
    start_with({"NONE", "C:\\PCB"});
    std::memcpy(board().pcb.printer, "-1", 2);
    // The drop file says that the printer is on, but port 0 overrules it.
    board().config.printer_port = 0;
    printer_write("nothing\r\n");
    EXPECT_EQ(m.printed(0), "");
}

TEST_F(ShutdownTest, LogMessageShowsTheTextOnlyWhenAsked) {
    start_with({"NONE", "C:\\PCB"});
    read_pcboard_dat();
    log_message("seen by all", true);
    log_message("for the sysop", false);
    // Both messages reach the log; the second argument decides about the screen alone.
    EXPECT_NE(row_with("seen by all"), 0);
    EXPECT_EQ(row_with("for the sysop"), 0);
    std::vector<std::string> log = caller_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], log_line("      for the sysop"));
}

TEST_F(ShutdownTest, OrdinaryRemoteExitLogsNothingAndHandsTheDropFileBack) {
    DropFile drop;
    remote_call(drop);
    // Emptied after the start, so that what is found later was written by end_door.
    m.write_file("C:\\PCB\\CALLER.LOG", "");
    EXPECT_EQ(end(), 0);
    EXPECT_TRUE(caller_log().empty());
    std::string sys = m.read_file("C:\\PCB\\PCBOARD.SYS");
    ASSERT_EQ(sys.size(), 200u);
    // Bytes 0 to 108 and those from 144 on must come back as the board wrote them. The 35 bytes
    // between are left out of the comparison.
    EXPECT_EQ(sys.substr(144), drop.bytes(200).substr(144));
    EXPECT_EQ(sys.substr(0, 109), drop.bytes(200).substr(0, 109));
}

TEST_F(ShutdownTest, LocalTestAfterSevenMinutesLeavesTheLogoffEntries) {
    std::string users_before = demo_users();
    start_with({"DRAWPICK.CFG", "C:\\PCB", "LOCAL"});
    start_door();
    // The clock takes milliseconds: seven minutes move it from 10:00 to 10:07, the time in the
    // logoff line.
    m.advance(7 * 60 * 1000);
    EXPECT_EQ(end(), 0);

    std::vector<std::string> log = caller_log();
    // The first of the four lines is the one start_door writes for a local call; the three logoff
    // entries follow it.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], log_line("      Minutes Used: 7"));
    EXPECT_EQ(log[2], log_line("06-15-94 (10:07)  SYSOP Off Normally"));
    EXPECT_EQ(log[3], std::string(62, '*'));
    EXPECT_EQ(attr_at("Minutes Used: 7"), 0x0F);              // white
    EXPECT_EQ(attr_at("Thanks for calling, SYSOP!"), 0x0A);   // green
    EXPECT_FALSE(m.file_exists("C:\\PCB\\PCBOARD.SYS"));
    EXPECT_EQ(m.read_file("C:\\PCB\\USERS"), users_before);  // record 1 written back unchanged
}

TEST_F(ShutdownTest, LocalTestInModeGLogsAnAutomaticLogoff) {
    start_with({"DRAWPICK.CFG", "C:\\PCB", "LOCAL"});
    start_door();
    // Set after start_door, because that leaves a local call in mode K. Mode G changes the last
    // words of the logoff line from "Normally" to "Automatically".
    start_state().run_mode = 'G';
    EXPECT_EQ(end(), 0);
    std::vector<std::string> log = caller_log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], log_line("06-15-94 (10:00)  SYSOP Off Automatically"));
}

TEST_F(ShutdownTest, DroppedCallerWithoutPcbGIsLeftToTheBoard) {
    DropFile drop;
    remote_call(drop);
    m.write_file("C:\\PCB\\CALLER.LOG", "");
    std::string users_before = m.read_file("C:\\PCB\\USERS");
    // Without PCB-G in the environment a lost carrier makes the door add nothing: the log stays
    // empty, and the caller's name and user record stay for the board to deal with.
    carrier_state().drop_caller = true;
    EXPECT_EQ(end(), 0);
    EXPECT_TRUE(caller_log().empty());
    std::string sys = m.read_file("C:\\PCB\\PCBOARD.SYS");
    EXPECT_EQ(sys.substr(9, 100), drop.bytes(200).substr(9, 100));  // not blanked
    EXPECT_EQ(m.read_file("C:\\PCB\\USERS"), users_before);
}

TEST_F(ShutdownTest, DroppedCallerWithPcbGIsLoggedOffByTheDoor) {
    // This variable makes the door do the logoff itself: log entries, user record, a blanked drop
    // file and ENDPCB.
    m.set_env("PCB-G", "1");
    DropFile drop;
    // With the flag set in the drop file the door leaves ENDPCB behind; the mode G test below
    // finds none, because its flag is blank.
    drop.pcb.sysop_flag = 'X';
    remote_call(drop);
    m.write_file("C:\\PCB\\CALLER.LOG", "");
    // The logoff display file: each line shown as a text of its own, a ";"
    // in its first column blanked.
    m.make_dir("C:\\PCB\\GEN");
    m.write_file("C:\\PCB\\GEN\\LOGOFF", ";SEE YOU, $FIRST$\r\nBYE;\r\n");
    std::string users_before = m.read_file("C:\\PCB\\USERS");
    m.advance(12 * 60 * 1000);
    carrier_state().drop_caller = true;
    EXPECT_EQ(end(), 0);
    int farewell = row_with("SEE YOU, JOHN");
    ASSERT_GT(farewell, 0) << screen_text(m);
    // The ";" in the first column turns into a blank and the text keeps its place, while the one
    // after BYE is ordinary text and stays.
    EXPECT_EQ(m.screen_row(farewell).substr(0, 14), " SEE YOU, JOHN");
    EXPECT_EQ(m.screen_row(farewell + 1).substr(0, 5), "BYE; ");

    std::vector<std::string> log = caller_log();
    ASSERT_EQ(log.size(), 3u);
    // Twelve minutes pass and 13 are logged. The same 13 must turn up in the user record below, so
    // the two have to change together.
    EXPECT_EQ(log[0], log_line("      Minutes Used: 13"));
    EXPECT_EQ(log[1], log_line("06-15-94 (10:12)  JOHN DOE Off Abnormally"));
    EXPECT_EQ(log[2], std::string(62, '*'));
    // A dropped caller isn't thanked; the local logoff does show this line.
    EXPECT_EQ(row_with("Thanks for calling"), 0);
    EXPECT_EQ(shutdown_state().orderly_logoff, -85);
    EXPECT_TRUE(m.file_exists("C:\\PCB\\ENDPCB"));

    std::string sys = m.read_file("C:\\PCB\\PCBOARD.SYS");
    ASSERT_EQ(sys.size(), 200u);
    // Bytes 9 to 127 are blanked, as 9 + 119 = 128. The 9 bytes before them and everything from
    // 128 on keep their values.
    EXPECT_EQ(sys.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(sys.substr(0, 9), drop.bytes(200).substr(0, 9));
    EXPECT_EQ(sys.substr(128), drop.bytes(200).substr(128));

    std::string users = m.read_file("C:\\PCB\\USERS");
    ASSERT_EQ(users.size(), users_before.size());
    // A user record is 400 bytes long, so the second one, the caller's, starts at offset 400.
    std::string record = users.substr(400, 400);
    EXPECT_EQ(record.substr(87, 6), "940615");
    // The time is the one at which the call began, not the 10:12 of the logoff line.
    EXPECT_EQ(record.substr(93, 5), "10:00");
    // The minutes are two bytes with the low one first.
    EXPECT_EQ(uint8_t(record[183]) | (uint8_t(record[184]) << 8), 13);  // a new day: 13 minutes today
    // The records before and after the caller's must be unchanged, which would show a write at a
    // wrong offset or of a wrong length.
    EXPECT_EQ(users.substr(0, 400), users_before.substr(0, 400));
    EXPECT_EQ(users.substr(800), users_before.substr(800));
}

// A caller's name (from PCBOARD.SYS) and city (from the users file) that
// look like colour codes and macros reach the screen and the caller log as
// the caller wrote them, and the logoff line keeps its end.
TEST_F(ShutdownTest, ACallersNameAndCityStandAsWrittenOnTheScreenAndInTheLog) {
    m.set_env("PCB-G", "1");
    std::string users = demo_users();
    // The city lies 25 bytes into the record and is 24 wide. It is padded to that width so that
    // the fields and records after it don't move.
    users.replace(400 + 25, 24, pad_to("@X4F@CITY@$NODE$", 24).str());  // record 2's city
    m.write_file("C:\\PCB\\USERS", users);
    DropFile drop;
    DropFile::set(drop.pcb.full_name, "@X4F@USER@$NODE$");
    DropFile::set(drop.pcb.first_name, "@X4F$FIRST$");
    remote_call(drop);
    m.write_file("C:\\PCB\\CALLER.LOG", "");
    m.make_dir("C:\\PCB\\GEN");
    m.write_file("C:\\PCB\\GEN\\LOGOFF", "BYE $FIRST$ OF @CITY@\r\n");
    carrier_state().drop_caller = true;
    EXPECT_EQ(end(), 0);
    // The first name itself contains $FIRST$ and the city @CITY@. Both are put in once and not
    // expanded again, and @X4F stays visible text instead of changing the colour.
    EXPECT_NE(row_with("BYE @X4F$FIRST$ OF @X4F@CITY@$NODE$ "), 0) << screen_text(m);
    std::vector<std::string> log = caller_log();
    ASSERT_EQ(log.size(), 3u);
    // The name's own codes are kept, and the words after it still stand in the line.
    EXPECT_EQ(log[1], log_line("06-15-94 (10:00)  @X4F@USER@$NODE$ Off Abnormally"));
}

// File names and other texts from outside reach the caller log and the
// screen as they stand, never read as colour codes or macros.
TEST_F(ShutdownTest, TextsFromOutsideAreLoggedAsTheyStand) {
    const std::string name = "@X0C$NODE$";
    start_with({"C:\\DOOR\\" + name, "C:\\PCB", "LOCAL"});
    start_door();  // logs the local call with the configuration file's name
    display_request(name);
    // A file has to be open when the next open fails, because the logged message names both: the
    // one asked for and, after "during", the one being read.
    ASSERT_TRUE(reader_open("C:\\PCB\\PCBOARD.DAT"));
    reader_open(name);
    reader_close();
    std::vector<std::string> log = caller_log();
    ASSERT_EQ(log.size(), 3u);
    // The directory in front of the configuration file's name is left out of the entry.
    EXPECT_EQ(log[0], log_line("06-15-94 (10:00)  SYSOP (Local) (N) DRAWPICK.EXE " + name));
    EXPECT_EQ(log[1], log_line("      Rejected DISP request: " + name));
    EXPECT_EQ(log[2], log_line("      ?READBAS: openfile " + name + " during C:\\PCB\\PCBOARD.DAT!"));
    EXPECT_NE(row_with("Rejected DISP request: " + name), 0) << screen_text(m);
}

TEST_F(ShutdownTest, DroppedCallerInModeGIsLoggedOffAutomatically) {
    m.set_env("PCB-G", "1");
    // Changed and written before remote_call, since start_door reads the file.
    dat(78) = "-1";
    write_dat();
    remote_call(DropFile(), {"NONE", "C:\\PCB", "G"});
    m.write_file("C:\\PCB\\CALLER.LOG", "");
    carrier_state().drop_caller = true;
    EXPECT_EQ(end(), 0);
    std::vector<std::string> log = caller_log();
    ASSERT_EQ(log.size(), 3u);
    // Mode G decides the wording even though the carrier was lost: "Automatically", not the
    // "Abnormally" of the test without a mode.
    EXPECT_EQ(log[1], log_line("06-15-94 (10:00)  JOHN DOE Off Automatically"));
    EXPECT_FALSE(m.file_exists("C:\\PCB\\ENDPCB"));  // the flag was blank when the door looked
    EXPECT_EQ(m.read_file("C:\\PCB\\PCBOARD.SYS")[8], 'X');
}

TEST_F(ShutdownTest, LogoffBatchFileRunsThroughTheCommandProcessor) {
    // Set before start_with, which already takes the command processor's name into the start
    // state.
    m.set_env("COMSPEC", "C:\\COMMAND.COM");
    m.write_file("C:\\PCB\\$$LOGOFF.BAT", "echo bye\r\n");
    start_with({"DRAWPICK.CFG", "C:\\PCB", "LOCAL"});
    start_door();
    EXPECT_EQ(end(), 0);
    ASSERT_EQ(m.commands_run().size(), 1u);
    // That the batch file exists is enough to have it run, once, with its full path.
    EXPECT_EQ(m.commands_run()[0], "C:\\COMMAND.COM|/e:1000 /c C:\\PCB\\$$LOGOFF.BAT");
}

TEST_F(ShutdownTest, DoorCommandFileBecomesThePendingAnswer) {
    start_with({"NONE", "C:\\PCB"});
    struct Case {
        const char* content;  // nullptr: no file
        std::string pending;
    };
    const Case cases[] = {
        {"R 2 NS\r\nsecond line\r\n", "R 2 NS"},
        {"", "\x1A"},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "none");
        // Left over on purpose: without a command file the old answer must be cleared, not kept.
        prompt_state().pending_input = "old";
        if (c.content) m.write_file("C:\\PCB\\$DOOR.CMD", c.content);
        take_door_cmd();
        EXPECT_EQ(prompt_state().pending_input, c.pending);
        // The file is deleted once read and the reader is closed, so the same command can't be
        // taken a second time and the next file can be opened.
        EXPECT_FALSE(m.file_exists("C:\\PCB\\$DOOR.CMD"));
        EXPECT_FALSE(reader_is_open());
    }
}

}  // namespace
}  // namespace board_test
