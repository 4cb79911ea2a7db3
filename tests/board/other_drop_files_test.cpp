// The drop files of other boards (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF):
// each fixture file checked against the records the door builds from it,
// the fatal report of each bad one, which file a directory gives, and the
// end of such a call, which hands nothing back to the board.
#include <filesystem>
#include <map>

#include "board/board_files.h"
#include "board/other_drop_files.h"
#include "board_fixture.h"
#include "display/display_file.h"
#include "door/shutdown.h"
#include "files/commands.h"
#include "platform/sim_line.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "support/loopback.h"
#include "sysop/sysop_keys.h"
#include "terminal/prompts.h"

namespace board_test {
namespace {

namespace fs = std::filesystem;

// The one file of a fixture case: its name and bytes.
struct FixtureFile {
    std::string name;
    std::string bytes;
};
FixtureFile fixture(const std::string& name) {
    fs::path dir = fs::path(DRAWPICK_SOURCE_DIR) / "tests" / "fixtures" / "drop_files" / name;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::string file = e.path().filename().string();
        return {file, source_file("tests/fixtures/drop_files/" + name + "/" + file)};
    }
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

// Every file of a host directory with its bytes.
std::map<std::string, std::string> files_in(const std::string& host_dir) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(host_dir))
        files[e.path().filename().string()] = test_support::read_all(e.path());
    return files;
}

class OtherDropFileTest : public BoardTest {
protected:
    static constexpr const char* node_dir = "C:\\BBS\\NODE1";

    void SetUp() override {
        BoardTest::SetUp();
        m.make_dir("C:\\BBS");
        m.make_dir(node_dir);
        m.set_date_time(1994, 6, 15, 10, 0, 45);  // 45 seconds into the minute
        m.set_inherited_descriptor(5, true);      // what a board hands the caller down on
        m.set_inherited_descriptor(6, true, platform::DescriptorKind::other);  // a file the board left open
    }

    // Puts a fixture case's file into the node's directory; its DOS name.
    std::string put(const std::string& name) {
        FixtureFile f = fixture(name);
        std::string path = std::string(node_dir) + "\\" + f.name;
        m.write_file(path, f.bytes);
        return path;
    }
    std::map<std::string, std::string> node_files() { return files_in(m.host_path(node_dir)); }
    std::optional<std::string> env(std::string_view name) {
        auto v = platform::env().get(name);
        return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    }
};

// What the door must make of each well-formed file.
struct GoodCase {
    const char* fixture;
    bool named;  // the second word names the file; otherwise its directory
    const char* full_name;
    const char* first_name;
    const char* city;
    const char* home_phone;
    const char* data_phone;
    int security;
    int minutes;  // the allowance, at 45 seconds into the minute
    int page_length;
    char expert;
    char graphics;
    const char* node;
    int record;
    int port;
    const char* com1;      // what the door wired COM1 to (nullptr: nothing)
    const char* connect;
    const char* switches;  // display, printer, page bell, caller alarm, error-corrected
    const char* sysop;
    const char* board_name;
};

const GoodCase good_cases[] = {
    {"door32_telnet", false, "Jane Roe", "Jane", "", "", "", 45, 59, 23, 'N', 'Y', "3", 7, 1, "telnet:fd:5", "38400",
     "-1 0 0 0 0", "", ""},
    {"door32_serial_on_a_socket", false, "Jane Roe", "Jane", "", "", "", 45, 59, 23, 'N', 'Y', "3", 7, 1, "fd:5",
     "38400", "-1 0 0 0 0", "", ""},
    {"door32_serial_lower_lf", false, "jroe", "jroe", "", "", "", 10, 20, 23, 'N', 'N', "1", 12, 1, "fd:0", "19200",
     "-1 0 0 0 0", "", ""},
    {"door32_local", true, "Sysop Person", "Sysop", "", "", "", 255, 1440, 23, 'N', 'Y', "1", 1, 0, nullptr, "Local",
     "-1 0 0 0 0", "", ""},
    // The seconds left (1830) count, not the minutes line (30).
    {"door_sys_31", false, "JOHN DOE", "JOHN", "ANYTOWN, USA", "555-123-4567", "555-765-4321", 20, 31, 24, 'Y', 'Y',
     "2", 2, 1, nullptr, "38400", "-1 0 0-1 0", "", ""},
    {"door_sys_52_lower_lf", true, "SYSOP PERSON", "SYSOP", "HOMETOWN", "555-000-0000", "555-000-0001", 110, 120, 23,
     'N', 'N', "1", 1, 0, nullptr, "Local", "-1-1-1 0-1", "DEMO SYSOP", ""},
    {"dorinfo_13", false, "JOHN DOE", "JOHN", "ANYTOWN, USA", "", "", 30, 45, 23, 'N', 'Y', "1", 0, 2, nullptr, "38400",
     "-1 0 0 0 0", "DEMO SYSOP", "THE NUMBER CRUNCHER BBS"},
    {"dorinfo_12_lower_lf", true, "JANE", "JANE", "HOMETOWN", "", "", 10, 15, 23, 'N', 'N', "3", 0, 0, nullptr, "Local",
     "-1 0 0 0 0", "SOME ONE", "SOME BBS"},
};

TEST_F(OtherDropFileTest, EachFormatFillsTheCallerAndCallRecords) {
    for (const GoodCase& c : good_cases) {
        SCOPED_TRACE(c.fixture);
        reset_program_state();
        m.unset_env("COM1");
        std::string path = put(c.fixture);
        start_with({"NONE", c.named ? path : node_dir});
        install_exit_handler();
        ShortStr<64> found = find_other_drop_file();
        ASSERT_FALSE(found.empty());
        read_other_drop_file(found);
        fs::remove(m.host_path(path));

        const BoardData& b = board();
        const PcbSys& p = b.pcb;
        const UserRecord& u = b.user;
        EXPECT_FALSE(b.pcboard_files);
        EXPECT_EQ(start_state().system_dir, node_dir);
        EXPECT_EQ(b.caller_full_name, c.full_name);
        EXPECT_EQ(b.caller_first_name, c.first_name);
        EXPECT_EQ(field(p.full_name), pad_to(c.full_name, 25).view());
        EXPECT_EQ(field(u.name), pad_to(c.full_name, 25).view());
        EXPECT_EQ(field(u.city), pad_to(c.city, 24).view());
        EXPECT_EQ(field(u.home_phone), pad_to(c.home_phone, 13).view());
        EXPECT_EQ(field(u.data_phone), pad_to(c.data_phone, 13).view());
        EXPECT_EQ(field(u.password), std::string(12, ' '));
        EXPECT_EQ(b.security_level, c.security);
        EXPECT_EQ(u.security, c.security);
        EXPECT_EQ(int(p.time_allowed), c.minutes);
        EXPECT_EQ(int(p.logon_minute), 600);
        EXPECT_EQ(field(p.logon_time), "10:00");
        EXPECT_EQ(u.page_length, c.page_length);
        EXPECT_EQ(u.expert, c.expert);
        EXPECT_EQ(p.graphics, c.graphics);
        EXPECT_EQ(b.ansi_mode, c.graphics == 'Y');
        EXPECT_EQ(b.config.node_number.view(), c.node);
        EXPECT_EQ(p.user_record[0] | (p.user_record[1] << 8), c.record);
        EXPECT_EQ(b.config.com_port, c.port);
        EXPECT_EQ(b.local_login, c.port == 0);
        EXPECT_EQ(env("COM1"), c.com1 ? std::optional<std::string>(c.com1) : std::nullopt);
        EXPECT_EQ(b.connect_text, c.connect);
        EXPECT_EQ(std::string(p.display, 2) + std::string(p.printer, 2) + std::string(p.page_bell, 2) +
                      std::string(p.caller_alarm, 2) + std::string(p.error_corrected, 2),
                  c.switches);
        EXPECT_EQ(b.config.sysop_name.view(), c.sysop);
        EXPECT_EQ(b.config.board_name.view(), c.board_name);
        // The neutral rest: the door's own log and node file, no users
        // file, no event, nothing to write back.
        EXPECT_EQ(b.config.caller_log.view(), "DRAWPICK.LOG");
        EXPECT_EQ(b.config.users_file.view(), "");
        EXPECT_FALSE(b.config.event_scheduled);
        bool node = std::string_view(c.node) != "0";
        EXPECT_EQ(b.config.multi_node, node);
        EXPECT_EQ(b.config.node_status_file.view(), node ? "DRAWPICK.NOD" : "");
        EXPECT_EQ(b.pcb_bytes_read, 0);
        EXPECT_EQ(p.sysop_flag, ' ');
        // A DOOR.SYS password is kept nowhere in the records.
        std::string_view all(reinterpret_cast<const char*>(&b), sizeof b);
        EXPECT_EQ(all.find("SECRETPW"), std::string_view::npos);
        EXPECT_EQ(all.find("SYSOPPW"), std::string_view::npos);
    }
}

TEST_F(OtherDropFileTest, ComSetInTheEnvironmentOverridesTheLineOfDoor32Sys) {
    // Its descriptor is not open, which does not matter when COM1 is set.
    put("bad_door32_closed_descriptor");
    m.set_env("COM1", "listen:127.0.0.1:2323");
    start_with({"NONE", node_dir});
    install_exit_handler();
    read_other_drop_file(find_other_drop_file());
    EXPECT_EQ(env("COM1"), "listen:127.0.0.1:2323");
    EXPECT_EQ(board().config.com_port, 1);
    EXPECT_FALSE(board().local_login);
}

// Each bad file: the fatal report's message, and the node its header
// names (the file's own, even beside a fault; none when it has none).
struct BadCase {
    const char* fixture;
    const char* message;
    const char* node;
};
const BadCase bad_cases[] = {
    {"bad_door32_short", "DOOR32.SYS has 7 lines; 11 are needed", ""},
    {"bad_door32_closed_descriptor", "DOOR32.SYS line 2: descriptor 9 is not open", "3"},
    {"bad_door32_comm_type", "DOOR32.SYS line 1: comm type 3 is out of range (0 to 2)", "3"},
    {"bad_door32_telnet_on_a_terminal", "DOOR32.SYS line 2: descriptor 0 is not a socket (comm type 2)", "3"},
    {"bad_door32_serial_on_a_file", "DOOR32.SYS line 2: descriptor 6 is neither a terminal nor a socket (comm type 1)", "3"},
    {"bad_door32_no_handle", "DOOR32.SYS line 2: handle -1 names no line; set COM1=stdio or COM1=tcp:HOST:PORT", "3"},
    {"bad_door32_not_a_number", "DOOR32.SYS line 8 is not a number", "3"},
    {"bad_door_sys_long_line", "DOOR.SYS line 11 is longer than 255 characters", "2"},
    {"bad_door_sys_port", "DOOR.SYS line 1 is not a port from COM0 to COM8", "2"},
    {"bad_door_sys_no_caller", "DOOR.SYS line 10 names no caller", "2"},
    {"bad_door_sys_seconds", "DOOR.SYS line 18 is not a number", "2"},
    {"bad_door_sys_empty", "DOOR.SYS has 0 lines; 31 are needed", ""},
    {"bad_dorinfo_binary", "DORINFO1.DEF line 1 holds control characters", "1"},
};

TEST_F(OtherDropFileTest, BadFilesEndTheDoorWithAClearReportAndChangeNothing) {
    for (const BadCase& c : bad_cases) {
        SCOPED_TRACE(c.fixture);
        reset_program_state();
        std::string path = put(c.fixture);
        std::map<std::string, std::string> before = node_files();
        start_with({"NONE", node_dir});
        EXPECT_EQ(exit_code_of([] { start_door(); }), 99);

        std::vector<std::string> report = split_lines(m.read_file("C:\\DOOR\\$door.err"));
        ASSERT_EQ(report.size(), 2u);
        // After the date and the time (each bad file's pause moves the
        // clock on); no caller is known yet: no name, and no blank for it.
        std::string node = *c.node ? std::string("(") + c.node + ") " : "";
        EXPECT_EQ(report[0].substr(14), " " + node + "in DRAWPICK " DRAWPICK_VERSION);
        EXPECT_EQ(report[1], std::string(" Error: ") + c.message);
        EXPECT_EQ(node_files(), before);
        EXPECT_FALSE(m.file_exists("C:\\DOOR\\DRAWPICK.LOG"));
        EXPECT_FALSE(env("COM1"));
        fs::remove(m.host_path(path));
        fs::remove(m.host_path("C:\\DOOR\\$door.err"));
    }
}

// A DOOR.SYS caller whose name and city look like colour codes and macros:
// a display file and the door's own caller log show them as written.
TEST_F(OtherDropFileTest, ACallersNameAndCityStandAsWritten) {
    platform::sim::SimSerial serial_line{m};
    serial_line.line(1);
    std::vector<std::string> lines = split_lines(fixture("door_sys_31").bytes);
    lines.at(9) = "@X4F@USER@$NODE$";
    lines.at(10) = "@X4F@CITY@$NODE$";
    std::string file;
    for (const std::string& line : lines) file += line + "\r\n";
    m.write_file(std::string(node_dir) + "\\DOOR.SYS", file);
    start_with({"NONE", node_dir});
    start_door();
    m.write_file("C:\\DOOR\\HELLO", "@X0FHELLO @USER@ OF @CITY@ ON $NODE$\r\n");
    serial_line.line(1).take_sent();
    display_file("HELLO", DisplayMode::standard);
    std::string sent = serial_line.line(1).take_sent();
    EXPECT_NE(sent.find("\x1b[0;1mHELLO @X4F@USER@$NODE$ OF @X4F@CITY@$NODE$ ON 2\r\n"), std::string::npos) << sent;

    m.set_env("PCB-G", "1");
    carrier_state().drop_caller = true;
    EXPECT_EQ(exit_code_of([] { end_door(); }), 0);
    std::vector<std::string> log = split_lines(m.read_file("C:\\DOOR\\DRAWPICK.LOG"));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], log_line("06-15-94 (10:00) (2) @X4F@USER@$NODE$ (38400) DRAWPICK.EXE DOOR.SYS"));
    EXPECT_EQ(log[2], log_line("06-15-94 (10:00) (2) @X4F@USER@$NODE$ Off Abnormally"));
}

TEST_F(OtherDropFileTest, ADropFileNameTooLongToHoldIsFatal) {
    std::string dir = "C:\\" + std::string(52, 'D');
    m.make_dir(dir);
    m.write_file(dir + "\\DOOR32.SYS", fixture("door32_telnet").bytes);
    start_with({"NONE", dir + "\\DOOR32.SYS"});
    EXPECT_EQ(exit_code_of([] { start_door(); }), 99);
    EXPECT_NE(m.read_file("C:\\DOOR\\$door.err").find("Drop file name too long"), std::string::npos);
}

TEST_F(OtherDropFileTest, ADirectoryGivesPcboardSysFirstThenTheOthersInTurn) {
    struct Row {
        std::vector<std::string> files;
        std::string found;  // the name the door takes, "" for PCBOARD.SYS
    };
    const Row rows[] = {
        {{"DOOR32.SYS", "door.sys", "DORINFO1.DEF"}, "DOOR32.SYS"},
        {{"door.sys", "DORINFO1.DEF"}, "DOOR.SYS"},
        {{"DORINFO7.DEF", "dorinfo3.def"}, "DORINFO3.DEF"},
        {{"DORINFO0.DEF", "DORINFO9.DEF"}, "DORINFO9.DEF"},  // node 10's file comes last
        {{"dorinfo0.def"}, "DORINFO0.DEF"},
        {{"PCBOARD.SYS", "DOOR32.SYS"}, ""},
        {{"NOTES.TXT"}, ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        std::string dir = "C:\\BBS\\T" + std::to_string(++n);
        m.make_dir(dir);
        for (const std::string& f : row.files) m.write_file(dir + "\\" + f, "x");
        start_with({"NONE", dir});
        EXPECT_EQ(find_other_drop_file(), row.found.empty() ? "" : dir + "\\" + row.found) << dir;
    }
}

TEST_F(OtherDropFileTest, ADropFileNamedWithoutADirectoryLiesInTheDoorsFolder) {
    m.write_file("C:\\DOOR\\door32.sys", fixture("door32_telnet").bytes);
    m.write_file("C:\\DOOR\\$DOOR.CMD", "Q\r\n");  // what a program the door ran left beside it
    start_with({"NONE", "door32.sys"});
    install_exit_handler();
    read_other_drop_file(find_other_drop_file());
    EXPECT_EQ(start_state().system_dir, ".");
    EXPECT_EQ(board().caller_full_name, "Jane Roe");
    take_door_cmd();
    EXPECT_EQ(prompt_state().pending_input, "Q");
    EXPECT_FALSE(m.file_exists("C:\\DOOR\\$DOOR.CMD"));
}

TEST_F(OtherDropFileTest, PcboardSysNamedByItselfIsReadInItsDirectory) {
    write_dat();
    write_users();
    m.write_file("C:\\PCB\\PCBOARD.SYS", DropFile().bytes());
    start_with({"NONE", "C:\\PCB\\pcboard.sys"});
    start_door();
    EXPECT_TRUE(board().pcboard_files);
    EXPECT_EQ(start_state().system_dir, "C:\\PCB");
    EXPECT_EQ(start_state().pcboard_sys_name, "C:\\PCB\\PCBOARD.SYS");
    EXPECT_EQ(board().caller_full_name, "JOHN DOE");
}

// A DOOR32.SYS call on the sim line, up to the end of the call.
class OtherDropFileCallTest : public OtherDropFileTest {
protected:
    platform::sim::SimSerial line{m};

    void SetUp() override {
        OtherDropFileTest::SetUp();
        line.line(1);
        put("door32_telnet");
        before = node_files();
        start_with({"NONE", node_dir});
        start_door();
    }
    std::map<std::string, std::string> before;
};

TEST_F(OtherDropFileCallTest, AnOrdinaryEndWritesNothingForTheBoard) {
    EXPECT_EQ(exit_code_of([] { end_door(); }), 0);
    EXPECT_EQ(node_files(), before);
    // The door's own log has the call's entry, as a board's log would.
    std::vector<std::string> log = split_lines(m.read_file("C:\\DOOR\\DRAWPICK.LOG"));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], log_line("06-15-94 (10:00) (3) Jane Roe (38400) DRAWPICK.EXE DOOR32.SYS"));
    EXPECT_EQ(log[1], log_line("      Minutes Used: 0"));
    EXPECT_EQ(log[2], log_line("06-15-94 (10:00) (3) Jane Roe Off Normally"));
    EXPECT_EQ(log[3], std::string(62, '*'));
}

TEST_F(OtherDropFileCallTest, ADroppedCallerIsLoggedOffInTheDoorsOwnLog) {
    m.set_env("PCB-G", "1");
    board().pcb.sysop_flag = 'X';  // would make a PCBoard board end
    carrier_state().drop_caller = true;
    EXPECT_EQ(exit_code_of([] { end_door(); }), 0);
    EXPECT_EQ(node_files(), before);
    std::vector<std::string> log = split_lines(m.read_file("C:\\DOOR\\DRAWPICK.LOG"));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], log_line("06-15-94 (10:00) (3) Jane Roe (38400) DRAWPICK.EXE DOOR32.SYS"));
    EXPECT_EQ(log[1], log_line("      Minutes Used: 1"));
    EXPECT_EQ(log[2], log_line("06-15-94 (10:00) (3) Jane Roe Off Abnormally"));
    EXPECT_EQ(log[3], std::string(62, '*'));
}

TEST_F(OtherDropFileCallTest, SysopKeysThatOnlyReachTheBoardsFilesDoNothing) {
    const BoardData& b = board();
    for (uint8_t key : {0x3E, 0x31, 0x2D}) sysop_key(key);  // F4 page bell, Alt-N, Alt-X
    EXPECT_FALSE(drop_caller());
    EXPECT_EQ(std::string(b.pcb.page_bell, 2), " 0");
    EXPECT_EQ(b.pcb.sysop_flag, ' ');
    sysop_key(0x3D);  // F3: the printer copy of the caller-log lines, the door's own, still toggles
    EXPECT_EQ(std::string(b.pcb.printer, 2), "-1");
}

// F2 has no users file to write the level into: the caller is locked out of
// this call only, with the message, the log line and the caller dropped.
TEST_F(OtherDropFileCallTest, TheLockOutKeyEndsThisCallOnly) {
    sysop_key(0x3C);
    EXPECT_TRUE(drop_caller());
    EXPECT_TRUE(carrier_state().drop_at_once);
    EXPECT_EQ(board().user.security, 45);
    EXPECT_NE(m.read_file("C:\\DOOR\\DRAWPICK.LOG").find("      Automatic Lock-Out completed!"), std::string::npos);
    EXPECT_EQ(exit_code_of([] { end_door(); }), 0);
    EXPECT_EQ(node_files(), before);
}

TEST_F(OtherDropFileCallTest, ExecsaveHasNoBoardFilesToSaveAroundACommand) {
    m.set_env("EXECSAVE", "ON");
    run_command("TOOL");
    EXPECT_EQ(m.commands_run().size(), 1u);
    EXPECT_EQ(node_files(), before);
    EXPECT_FALSE(board().pcboard_files);
}

}  // namespace
}  // namespace board_test
