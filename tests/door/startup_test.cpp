// Start-up: the command-line forms and their usage lines, the door
// configuration file's choice of serial driver, the local call and
// start_door's remote road.
#include <cstdio>

#include "board/board_files.h"
#include "board/startup.h"
#include "board/time_limits.h"
#include "board/board_fixture.h"
#include "door/startup.h"
#include "serial/dispatch.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace board_test {
namespace {

// The tests follow a start from the command-line words to a call that is up. start_with turns the
// words into the start state, read_door_config chooses the serial driver, and start_door makes up
// a local call or reads the remote caller's from the board's files. A start that can't go on ends
// with exit code 99 and a report in $door.err. The start state is global, so tests with several
// starts call reset_program_state between them. This struct holds one command line with the values
// expected from it.
struct CommandLineCase {
    std::vector<std::string> words;
    std::string system_dir;
    std::string drop_file;
    std::string door_bat;
    char run_mode;
    bool more_prompts_off;
};

// It adds no set-up to BoardTest: each test writes just the board files it wants found, because a
// missing one is part of what some of them check.
class StartupTest : public BoardTest {};

TEST_F(StartupTest, CommandLineWordsGiveTheDirectoryModeAndNames) {
    // The mode is the first letter of the third word, or '-' without one. Just a capital G after N
    // turns the more prompts off: "NG" does, "Ng", "RGX" and "G" don't. The directory keeps its
    // letter case while the names built from it are in capitals, and a backslash at its end isn't
    // doubled.
    const CommandLineCase cases[] = {
        {{"DRAWPICK.CFG", "C:\\PCB"}, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\$DOOR.BAT", '-', false},
        {{"DRAWPICK.CFG", "C:\\"}, "C:", "C:\\PCBOARD.SYS", "C:\\$DOOR.BAT", '-', false},
        {{"DRAWPICK.CFG", "PCB"}, "PC", "PC\\PCBOARD.SYS", "PC\\$DOOR.BAT", '-', false},
        {{"door.cfg", "c:\\pcb\\"}, "c:\\pcb\\", "C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\$DOOR.BAT", '-', false},
        {{"DRAWPICK.CFG", "C:\\PCB", "NG"}, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\$DOOR.BAT", 'N', true},
        {{"DRAWPICK.CFG", "C:\\PCB", "G"}, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\$DOOR.BAT", 'G', false},
        {{"DRAWPICK.CFG", "C:\\PCB", "RGX"}, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\$DOOR.BAT", 'R', false},
        {{"DRAWPICK.CFG", "C:\\PCB", "Ng"}, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\$DOOR.BAT", 'N', false},
        {{"DRAWPICK.CFG", "C:\\PCB", "LOCAL"}, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\$DOOR.BAT", 'L', false},
    };
    m.set_env("COMSPEC", "C:\\COMMAND.COM");
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.words.size() > 2 ? c.words[1] + " " + c.words[2] : c.words[1]);
        reset_program_state();
        start_with(c.words);
        const StartState& s = start_state();
        EXPECT_EQ(s.config_file_name, c.words[0]);
        EXPECT_EQ(s.system_dir, c.system_dir);
        EXPECT_EQ(s.pcboard_sys_name, c.drop_file);
        EXPECT_EQ(s.door_bat_name, c.door_bat);
        EXPECT_EQ(s.run_mode, c.run_mode);
        EXPECT_EQ(s.more_prompts_off, c.more_prompts_off);
        EXPECT_EQ(s.version_text, DRAWPICK_VERSION);  // the program's own
        EXPECT_EQ(s.comspec, "C:\\COMMAND.COM");
        EXPECT_TRUE(s.use_fossil);
        // The log's name comes from the board's own file, which start_with doesn't read, so
        // nothing can be logged at this point.
        EXPECT_TRUE(board().config.caller_log.view().empty());
    }
}

TEST_F(StartupTest, FirstLineOfTheConfigurationChoosesTheDriver) {
    struct Case {
        const char* config;  // nullptr: no file
        const char* name;
        bool use_fossil;
    };
    // The start of the first line decides, in either letter case: "internal uart" and "Handshake"
    // choose the door's own driver. A leading blank spoils the match, so " INTERNAL" gives FOSSIL
    // like any other unknown word. A second line has no say, as the first row shows. The name NONE
    // stands for no configuration file and also gives the door's own driver.
    const Case cases[] = {
        {"INTERNAL\r\nFOSSIL\r\n", "DOOR.CFG", false},
        {"internal uart\r\n", "DOOR.CFG", false},
        {"Handshake\r\n", "DOOR.CFG", false},
        {"FOSSIL\r\n", "DOOR.CFG", true},
        {"x\r\n", "DOOR.CFG", true},
        {" INTERNAL\r\n", "DOOR.CFG", true},
        {"\r\nINTERNAL\r\n", "DOOR.CFG", false},  // an empty first line keeps the door's own driver
        {"", "DOOR.CFG", false},
        {nullptr, "NONE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "NONE");
        reset_program_state();
        if (c.config) m.write_file(std::string("C:\\DOOR\\") + c.name, c.config);
        start_with({c.name, "C:\\PCB"});
        read_door_config();
        EXPECT_EQ(start_state().use_fossil, c.use_fossil);
        EXPECT_EQ(start_state().home_dir, "C:\\DOOR");
    }
}

TEST_F(StartupTest, MissingConfigurationFileIsFatalWithCode10000) {
    start_with({"MISSING.CFG", "C:\\PCB"});
    // The program ends with 99; the number 10,000 appears in the error report alone. NONE is the
    // way to start without a configuration file, while another name must exist.
    EXPECT_EQ(exit_code_of([] { read_door_config(); }), 99);
    std::string err = m.read_file("C:\\DOOR\\$door.err");
    EXPECT_NE(err.find(" Error: [10,000] Can't open: MISSING.CFG"), std::string::npos) << err;
}

// A directory with no drop file at all is reported with every name looked
// for, and a directory given as a host path is shown as the sysop gave it.
TEST_F(StartupTest, ADirectoryWithoutADropFileIsNamedAsGivenWithTheNamesLookedFor) {
    write_dat();
    m.make_dir("C:\\Node7");
    struct Case {
        const char* dir;
        const char* drop_file;
    };
    // A DOS path is put in capitals for the drop file's name. A host path keeps its letter case,
    // which counts on host file systems that tell the cases apart.
    const Case cases[] = {
        {"C:\\Node7", "C:\\NODE7\\PCBOARD.SYS"},
        {"/srv/bbs/Node7", "/srv/bbs/Node7/PCBOARD.SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        reset_program_state();
        // Removed between the cases, so that the report read below is this case's own.
        std::remove(m.host_path("C:\\DOOR\\$door.err").c_str());
        start_with({"NONE", c.dir});
        EXPECT_EQ(start_state().pcboard_sys_name, c.drop_file);
        EXPECT_EQ(exit_code_of([] { start_door(); }), 99);
        std::string err = m.read_file("C:\\DOOR\\$door.err");
        // The message shows the directory as it was typed, not the capitals used to look for the
        // file.
        EXPECT_NE(err.find(std::string(" Error: [9990] No drop file in ") + c.dir +
                           ": none of PCBOARD.SYS, DOOR32.SYS, DOOR.SYS, DORINFO1.DEF to 9, DORINFO0.DEF\r\n"),
                  std::string::npos)
            << err;
    }
}

TEST_F(StartupTest, FewerThanTwoWordsShowTheUsageAndEndWith99) {
    // One word is too few: the system directory has no default.
    start_with({"DRAWPICK.CFG"});
    EXPECT_EQ(exit_code_of([] { start_door(); }), 99);
    std::string screen = screen_text(m);
    EXPECT_NE(screen.find("Usage:    drawpick CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Example:  drawpick DRAWPICK.CFG C:\\PCB LOCAL"), std::string::npos) << screen;
    EXPECT_NE(screen.find("More:     drawpick --help, man drawpick, the README"), std::string::npos) << screen;
    std::string err = m.read_file("C:\\DOOR\\$door.err");
    EXPECT_NE(err.find("\r\n Error:  Invalid command parameters\r\n"), std::string::npos) << err;
    // Standard error gets the usage lines and the report once the screen is
    // given back; the report's lines are the error log's.
    std::string notes = m.exit_notes();
    // Position 0 means that nothing comes before the usage lines on standard error.
    EXPECT_EQ(notes.find("Usage:    drawpick CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]\n"), 0u) << notes;
    std::string report = err;
    // The error log ends its lines with CR LF and standard error with LF alone. Each round takes
    // one CR LF away, so the search from the start comes to an end.
    for (std::size_t at; (at = report.find("\r\n")) != std::string::npos;) report.replace(at, 2, "\n");
    // The report follows the last usage line directly and closes the output, so its text must
    // match the error log to the end.
    EXPECT_TRUE(notes.ends_with("More:     drawpick --help, man drawpick, the README\n" + report)) << notes;
}

TEST_F(StartupTest, LocalCallIsMadeUpAndLogged) {
    write_dat();
    write_users();
    start_with({"C:\\DOOR\\DRAWPICK.CFG", "C:\\PCB", "LOCAL"});
    start_door();

    const StartState& s = start_state();
    const BoardData& b = board();
    EXPECT_TRUE(s.local_mode);
    // start_with gives L for this command line; start_door changes it to K once the local call is
    // made up.
    EXPECT_EQ(s.run_mode, 'K');
    EXPECT_TRUE(s.use_fossil);  // the configuration file is not read in local mode
    // The name has neither directory nor extension, while the log line below adds .EXE.
    EXPECT_EQ(s.program_name, "DRAWPICK");
    EXPECT_EQ(b.caller_full_name, "SYSOP");
    EXPECT_EQ(b.caller_first_name, "SYSOP");
    EXPECT_EQ(b.connect_text, "Local");
    EXPECT_TRUE(b.local_login);
    EXPECT_EQ(std::string(b.pcb.logon_time, 5), "10:00");
    // Minutes since midnight: 10:00 is 10 * 60 = 600.
    EXPECT_EQ(int(b.pcb.logon_minute), 600);
    EXPECT_EQ(int(b.pcb.time_allowed), 120);
    // The record number is held with its low byte first, so 1 and 0 mean record 1, the sysop's.
    EXPECT_EQ(b.pcb.user_record[0], 1);
    EXPECT_EQ(b.pcb.user_record[1], 0);
    EXPECT_EQ(std::string(b.pcb.full_name, 25), "SYSOP                    ");
    EXPECT_TRUE(b.ansi_mode);  // the demo board's local graphics switch is on
    EXPECT_EQ(b.pcb.graphics, 'Y');
    EXPECT_EQ(b.security_level, 110);  // user record 1, the sysop
    // No time has passed since the logon, so all of the 120 minutes allowed are left.
    EXPECT_EQ(minutes_left(), 120);

    std::vector<std::string> log = caller_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], log_line("06-15-94 (10:00)  SYSOP (Local) (N) DRAWPICK.EXE DRAWPICK.CFG"));
}

TEST_F(StartupTest, LocalAsTheSecondWordIsTheSystemDirectory) {
    m.make_dir("C:\\DOOR\\LOCAL");
    write_users();
    std::string dat;
    for (const std::string& l : dat_lines) dat += l + "\r\n";
    // The board's file goes under the door's own directory, because the relative name LOCAL is
    // looked up from there.
    m.write_file("C:\\DOOR\\LOCAL\\PCBOARD.DAT", dat);
    start_with({"DRAWPICK.CFG", "LOCAL"});
    start_door();
    // The one word does both jobs: it names the directory and also switches to local mode, so no
    // drop file is needed.
    EXPECT_TRUE(start_state().local_mode);
    EXPECT_EQ(start_state().system_dir, "LOCAL");
    EXPECT_EQ(start_state().pcboard_sys_name, "LOCAL\\PCBOARD.SYS");
    EXPECT_EQ(board().caller_full_name, "SYSOP");
}

TEST_F(StartupTest, RemoteStartReadsTheBoardFilesAndTheConfiguration) {
    write_dat();
    write_users();
    // In a remote start this file is read, and its first line turns use_fossil off. The local test
    // above keeps it on without reading the file.
    m.write_file("C:\\DOOR\\DRAWPICK.CFG", "HANDSHAKE\r\n");
    m.write_file("C:\\PCB\\PCBOARD.SYS", DropFile().bytes());
    m.set_env("LNTDEBUG", "ON");
    // The variable has to be set before this call, which switches the debug log on.
    init_debug_switch();
    start_with({"DRAWPICK.CFG", "C:\\PCB", "local"});  // lower case: not local mode
    start_door();

    const StartState& s = start_state();
    const BoardData& b = board();
    EXPECT_FALSE(s.local_mode);
    // The mode is still taken from the word's first letter, as typed.
    EXPECT_EQ(s.run_mode, 'l');
    EXPECT_FALSE(s.use_fossil);
    EXPECT_EQ(s.home_dir, "C:\\DOOR");
    EXPECT_EQ(s.door_res_name, "\\$DOOR.RES");
    EXPECT_EQ(error_state().debug_log_name, "DEBUG.OUT");
    EXPECT_EQ(s.scratch_name, "2.ZIP");  // the demo caller's archive number
    EXPECT_EQ(s.mail_name, "2.ZIP");
    EXPECT_FALSE(b.local_login);
    EXPECT_EQ(b.caller_full_name, "JOHN DOE");
    EXPECT_EQ(b.caller_first_name, "JOHN");
    EXPECT_EQ(b.connect_text, "28800");
    EXPECT_EQ(b.security_level, 20);
    EXPECT_TRUE(prompt_state().pending_input.empty());

    ASSERT_TRUE(error_state().debug_log_open);
    // Closed before it is read back, so that the lines written so far are in the file.
    close_debug_log();
    EXPECT_NE(m.read_file("C:\\DOOR\\DEBUG.OUT").find("06-15-94 10:00 (28800) JOHN DOE\r\n"), std::string::npos);
}

TEST_F(StartupTest, DebugLogNameComesFromCapfileOrTheNode) {
    write_dat();
    write_users();
    m.write_file("C:\\PCB\\PCBOARD.SYS", DropFile().bytes());
    // dat changes the lines in memory, so write_dat has to run a second time to bring them to the
    // disk. Node 3 then shows up in both names: DEBUG3.OUT and CALLER.LOG3.
    dat(90) = "-1";
    dat(91) = "3";
    write_dat();
    start_with({"NONE", "C:\\PCB"});
    start_door();
    EXPECT_EQ(error_state().debug_log_name, "DEBUG3.OUT");
    EXPECT_EQ(board().config.caller_log.view(), "C:\\PCB\\CALLER.LOG3");

    reset_program_state();
    // The board's files still say node 3 after the reset, so this shows that CAPFILE goes before
    // the name made from the node. It is set before the start that uses it.
    m.set_env("CAPFILE", "C:\\DOOR\\CAPTURE.TXT");
    start_with({"NONE", "C:\\PCB"});
    start_door();
    EXPECT_EQ(error_state().debug_log_name, "C:\\DOOR\\CAPTURE.TXT");
}

}  // namespace
}  // namespace board_test
