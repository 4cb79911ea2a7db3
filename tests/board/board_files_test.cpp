// The board's files: the line reader's readings, PCBOARD.DAT line by line,
// the drop file read and written back (sizes, the not-logged-in rules, the
// dropped form), the caller's record, and the small field routines.
#include <cmath>

#include "board/board_files.h"
#include "board/board_reader.h"
#include "board_fixture.h"
#include "serial/dispatch.h"
#include "terminal/output.h"

namespace board_test {
namespace {

class BoardFilesTest : public BoardTest {
protected:
    // A remote start up to the board files: command line, drop file,
    // PCBOARD.DAT and the users file.
    void remote(const DropFile& drop, std::vector<std::string> words = {"NONE", "C:\\PCB"},
                std::size_t drop_size = sizeof(PcbSys)) {
        // Lays the files out without reading them, so a test can still replace one afterwards, as
        // the expiry and conference tests do with USERS before load_user().
        write_dat();
        write_users();
        // drop_size is the length of the file on disk, not of the record: 10 leaves a cut-off
        // record, 3000 puts further bytes behind it.
        m.write_file("C:\\PCB\\PCBOARD.SYS", drop.bytes(drop_size));
        start_with(std::move(words));
        install_exit_handler();
    }
    std::string err_log() { return m.read_file("C:\\DOOR\\$door.err"); }
    // Record n (from 1) of the users file now on the sim disk.
    std::string user_record(int n) { return m.read_file("C:\\PCB\\USERS").substr(std::size_t(n - 1) * 400, 400); }
};

TEST_F(BoardFilesTest, ReaderReadsNumbersFlagsAndTrimmedTexts) {
    m.write_file("C:\\PCB\\LINES.TXT",
                 "12\r\n  12\r\n-7\r\n12 \r\n1a\r\nfive\r\n\r\n123456789012\r\n"  // numbers
                 "-1\r\nY\r\ny\r\n0\r\nN\r\n"                                    // flags
                 "   ab cd  # a comment \r\n#only\r\n");                         // trimmed texts
    ASSERT_TRUE(reader_open("C:\\PCB\\LINES.TXT"));
    // One value for each of the first eight lines. Leading blanks are accepted, but a trailing
    // blank, a letter or an empty line makes the whole number 0, and the twelve-digit line yields
    // its first nine digits instead of overflowing 32 bits.
    const int32_t numbers[] = {12, 12, -7, 0, 0, 0, 0, 123456789};
    for (int32_t n : numbers) EXPECT_EQ(reader_number32(), n);
    // A flag is true for -1 and for a capital Y; a small y counts as false, just like 0 and N.
    const bool flags[] = {true, true, false, false, false};
    for (bool f : flags) EXPECT_EQ(reader_flag(), f);
    EXPECT_EQ(reader_trimmed(), "ab cd");
    EXPECT_EQ(reader_trimmed(), "");
    // Fifteen lines have been read, so the count names the line that comes next, not the last one
    // taken.
    EXPECT_EQ(reader_line_number(), 16);
    // Past the end the reader keeps answering instead of failing: texts come back as the single
    // character 1A hex, which is neither a flag nor a number, so those read as false and 0. The
    // test of a configuration cut short relies on this.
    EXPECT_EQ(reader_trimmed(), "\x1A");
    EXPECT_EQ(reader_line(), "\x1A");
    EXPECT_FALSE(reader_flag());
    EXPECT_EQ(reader_number(), 0);
    reader_close();
    EXPECT_FALSE(reader_is_open());
    EXPECT_FALSE(reader_open(""));
    // A missing file is only reported by the return value here; whether it is fatal is up to the
    // caller, as read_pcboard_dat() shows with its error 108.
    EXPECT_FALSE(reader_open("C:\\PCB\\MISSING.TXT"));
}

TEST_F(BoardFilesTest, ReaderAskedForASecondFileReportsAndClosesTheFirst) {
    write_dat();
    m.write_file("C:\\PCB\\B.TXT", "second\r\n");
    ASSERT_TRUE(reader_open("C:\\PCB\\PCBOARD.DAT"));
    // There is one reader for the whole program. Opening a second file while the first is open
    // still succeeds, but the first is closed and a message names the new file, then the one it
    // interrupted.
    ASSERT_TRUE(reader_open("C:\\PCB\\B.TXT"));
    EXPECT_EQ(reader_line(), "second");
    reader_close();
    EXPECT_NE(screen_text(m).find("?READBAS: openfile C:\\PCB\\B.TXT during C:\\PCB\\PCBOARD.DAT!"), std::string::npos);
}

TEST_F(BoardFilesTest, DemoConfigurationGivesEveryValueTheDoorUses) {
    write_dat();
    start_with({"NONE", "C:\\PCB"});
    read_pcboard_dat();
    const BoardConfig& c = board().config;
    EXPECT_TRUE(c.release_14_5);
    EXPECT_EQ(c.sysop_name.view(), "DEMO SYSOP");
    EXPECT_TRUE(c.local_graphics);
    EXPECT_EQ(c.users_file.view(), "C:\\PCB\\USERS");
    EXPECT_EQ(c.caller_log.view(), "C:\\PCB\\CALLER.LOG");
    EXPECT_EQ(c.file_security_list.view(), "C:\\PCB\\FSEC");
    EXPECT_EQ(c.node_status_file.view(), "C:\\PCB\\PCBSTAT.XXX");
    EXPECT_EQ(c.logoff_display_file.view(), "C:\\PCB\\GEN\\LOGOFF");
    EXPECT_EQ(c.com_port, 1);
    EXPECT_EQ(c.offhook_command.view(), "ATH1M0");
    EXPECT_FALSE(c.cts_ignored);
    EXPECT_FALSE(c.offhook_after_drop);
    EXPECT_FALSE(c.accept_all_chars);
    EXPECT_FALSE(c.sysop_flag_x);
    EXPECT_TRUE(c.honour_expiry);
    EXPECT_EQ(c.idle_limit_minutes, 5);
    EXPECT_FALSE(c.multi_node);
    EXPECT_EQ(c.node_number.view(), "1");
    EXPECT_EQ(c.request_check_seconds, 30);
    EXPECT_EQ(c.board_name.view(), "THE NUMBER CRUNCHER BBS");
    EXPECT_EQ(c.archive_ext, ".ZIP");
    EXPECT_EQ(c.function_key_texts[0].view(), "Hello, this is the sysop.");
    EXPECT_EQ(c.function_key_texts[9].view(), "Goodbye.");
    EXPECT_FALSE(c.event_scheduled);
    // The event's time is read and kept even though no event is scheduled, so code that uses it
    // has to look at event_scheduled first.
    EXPECT_EQ(c.event_time, "04:00");
    EXPECT_EQ(c.event_margin, 5);
    EXPECT_FALSE(c.no_event_reduction);
    EXPECT_EQ(c.printer_port, 0);
    EXPECT_EQ(c.default_colour, "0;37;40");
    EXPECT_FALSE(reader_is_open());
    EXPECT_EQ(screen_text(m).find("Warning"), std::string::npos);
}

TEST_F(BoardFilesTest, EveryLineIsTakenInItsPlace) {
    // Each line the door uses gets a value of its own; a reader that is off
    // by one line anywhere takes a neighbour's value instead.
    for (int n = 2; n <= 183; ++n) dat(n) = "L" + std::to_string(n);
    dat(5) = "-1";
    dat(52) = "COM4";
    dat(57) = "Y";
    dat(61) = "-1";
    dat(71) = "Y";
    dat(78) = "-1";
    dat(81) = "-1";
    dat(89) = "89";
    dat(90) = "-1";
    dat(93) = "93";
    dat(110) = "33";
    dat(111) = "1";
    dat(112) = "-1";
    // Blanks on both sides and the remark after the # must go, leaving 01:30.
    dat(113) = "  01:30  # early";
    dat(114) = "114";
    dat(116) = "-1";
    dat(119) = "2";
    write_dat();
    start_with({"NONE", "C:\\PCB"});
    read_pcboard_dat();
    const BoardConfig& c = board().config;
    EXPECT_EQ(c.sysop_name.view(), "L2");
    EXPECT_TRUE(c.local_graphics);
    EXPECT_EQ(c.users_file.view(), "L29");
    EXPECT_EQ(c.caller_log.view(), "L30L91");  // multi-node: the node number appended
    EXPECT_EQ(c.file_security_list.view(), "L33");
    EXPECT_EQ(c.node_status_file.view(), "L41");
    EXPECT_EQ(c.logoff_display_file.view(), "L47");
    EXPECT_EQ(c.com_port, 4);
    EXPECT_EQ(c.offhook_command.view(), "L56");
    EXPECT_TRUE(c.cts_ignored);
    EXPECT_TRUE(c.offhook_after_drop);
    EXPECT_TRUE(c.accept_all_chars);
    EXPECT_TRUE(c.sysop_flag_x);
    EXPECT_TRUE(c.honour_expiry);
    EXPECT_EQ(c.idle_limit_minutes, 89);
    EXPECT_TRUE(c.multi_node);
    EXPECT_EQ(c.node_number.view(), "L91");
    EXPECT_EQ(c.request_check_seconds, 93);
    EXPECT_EQ(c.board_name.view(), "L94");
    EXPECT_EQ(c.archive_ext, "L96");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(c.function_key_texts[i].view(), "L" + std::to_string(97 + i));
    EXPECT_EQ(c.default_colour, "0;1;33");
    EXPECT_TRUE(c.event_scheduled);
    EXPECT_EQ(c.event_time, "01:30");
    EXPECT_EQ(c.event_margin, 114);
    EXPECT_TRUE(c.no_event_reduction);
    EXPECT_EQ(c.printer_port, 2);
}

// The board's default colour is the door's colour 0 from the start of the
// call on, the local screen's too.
TEST_F(BoardFilesTest, DefaultColourIsTheDoorsColourZero) {
    dat(111) = "1";
    dat(110) = "37;40";
    start_local_call(110);
    EXPECT_EQ(board().config.default_colour, "0;1;37;40");
    EXPECT_EQ(output().colour_table[0], "0;1;37;40");
    default_colour();
    // Code 1 adds the bright bit, 8, to the white foreground 7 of code 37, and code 40 leaves the
    // background at 0, which makes 0F hex.
    EXPECT_EQ(platform::console().text_attr(), 0x0F);  // bright white on black
}

TEST_F(BoardFilesTest, PortLineGivesThePortNumber) {
    // A name without a digit gives port 0, the same as NONE, and blanks and a trailing remark do
    // not disturb the digit.
    const std::pair<const char*, int> cases[] = {{"COM2", 2}, {"NONE", 0}, {"COM", 0}, {"  COM3 # modem", 3}};
    for (const auto& [line, port] : cases) {
        SCOPED_TRACE(line);
        reset_program_state();
        dat(52) = line;
        write_dat();
        start_with({"NONE", "C:\\PCB"});
        read_pcboard_dat();
        EXPECT_EQ(board().config.com_port, port);
    }
}

TEST_F(BoardFilesTest, OtherReleasesWarnAndOlderOnesStopAtLine150) {
    dat(1) = "SOME OTHER RELEASE  15.0";
    write_dat();
    start_with({"NONE", "C:\\PCB"});
    read_pcboard_dat();
    EXPECT_NE(screen_text(m).find("Warning: not tested with this version of PCBoard!"), std::string::npos);
    EXPECT_FALSE(board().config.release_14_5);
    EXPECT_EQ(board().config.printer_port, 0);
}

TEST_F(BoardFilesTest, ConfigurationCutShortReadsFlagsFalseAndNumbersZero) {
    dat(89) = "9";
    dat(90) = "-1";
    dat(112) = "-1";
    write_dat(88);
    start_with({"NONE", "C:\\PCB"});
    read_pcboard_dat();
    const BoardConfig& c = board().config;
    EXPECT_EQ(c.users_file.view(), "C:\\PCB\\USERS");  // before the cut
    EXPECT_EQ(c.idle_limit_minutes, 0);
    EXPECT_FALSE(c.multi_node);
    EXPECT_FALSE(c.event_scheduled);
    EXPECT_EQ(c.event_margin, 0);
    EXPECT_EQ(c.printer_port, 0);
    EXPECT_FALSE(reader_is_open());
}

TEST_F(BoardFilesTest, WordsInNumberLinesReadAsZero) {
    dat(89) = "five";
    dat(93) = " 45";
    dat(114) = "5 minutes";
    write_dat();
    start_with({"NONE", "C:\\PCB"});
    read_pcboard_dat();
    EXPECT_EQ(board().config.idle_limit_minutes, 0);
    EXPECT_EQ(board().config.request_check_seconds, 45);
    EXPECT_EQ(board().config.event_margin, 0);
}

TEST_F(BoardFilesTest, SixteenBitNumberOutOfRangeIsARangeCheckFailure) {
    // 40000 fits the reader's 32-bit number but not a 16-bit setting, whose highest value is
    // 32767. It ends the program rather than wrapping to a negative idle limit.
    dat(89) = "40000";
    write_dat();
    start_with({"NONE", "C:\\PCB"});
    install_exit_handler();
    EXPECT_EQ(exit_code_of([] { read_pcboard_dat(); }), 99);
    std::string err = err_log();
    // The search text stops at PC= because the address that follows is not part of what is tested.
    EXPECT_NE(err.find(" Runtime error: FATAL: Range check PC="), std::string::npos) << err;
}

TEST_F(BoardFilesTest, MissingConfigurationIsFatalWithCode108) {
    start_with({"NONE", "C:\\PCB"});
    EXPECT_EQ(exit_code_of([] { read_pcboard_dat(); }), 99);
    EXPECT_NE(err_log().find(" Error: [108] Can't open: C:\\PCB\\PCBOARD.DAT"), std::string::npos) << err_log();
}

TEST_F(BoardFilesTest, DropFileGivesTheCallerAndTheLine) {
    DropFile drop;
    // Graphics 7 marks a seven-bit caller, which turns ANSI off as well.
    drop.pcb.graphics = '7';
    DropFile::set(drop.pcb.language, "SPA");
    DropFile::set(drop.pcb.connect_speed, "9600");
    remote(drop);
    read_pcboard_sys();
    const BoardData& b = board();
    EXPECT_EQ(b.pcb_bytes_read, 144);
    EXPECT_EQ(b.caller_first_name, "JOHN");
    EXPECT_EQ(b.connect_text, "9600");
    EXPECT_EQ(b.language_ext, "SPA");
    EXPECT_FALSE(b.local_login);
    EXPECT_FALSE(b.ansi_mode);
    EXPECT_TRUE(b.seven_bit);

    reset_program_state();
    DropFile local;
    DropFile::set(local.pcb.connect_speed, "Local");
    remote(local);
    read_pcboard_sys();
    EXPECT_TRUE(board().local_login);
    EXPECT_TRUE(board().ansi_mode);
}

TEST_F(BoardFilesTest, NobodyLoggedInEndsTheDoorAndDeletesTheBatchFileInSomeModes) {
    struct Case {
        const char* what;
        void (*change)(DropFile&);
        const char* mode;  // nullptr: no third word
        bool bat_deleted;
        const char* number;
    };
    // U= shows the two bytes of the record number as one number, low byte first. Two blanks are
    // 2020 hex, or 8,224; the characters - and 1 are 2D and 31 hex, read as 312D hex, or 12,589. A
    // bad name is refused even though its record number, 2, is good. The batch file goes with no
    // mode word, N or R, and stays with G or K.
    const Case cases[] = {
        {"blank name", [](DropFile& d) { d.pcb.full_name[0] = ' '; }, nullptr, true, "U=2"},
        {"control-character name", [](DropFile& d) { d.pcb.full_name[0] = '\x01'; }, "N", true, "U=2"},
        {"record of blanks", [](DropFile& d) { std::memcpy(d.pcb.user_record, "  ", 2); }, "R", true, "U=8,224"},
        {"record -1", [](DropFile& d) { std::memcpy(d.pcb.user_record, "-1", 2); }, "G", false, "U=12,589"},
        {"record -1, mode K", [](DropFile& d) { std::memcpy(d.pcb.user_record, "-1", 2); }, "K", false, "U=12,589"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_program_state();
        DropFile drop;
        c.change(drop);
        std::vector<std::string> words = {"NONE", "C:\\PCB"};
        if (c.mode) words.push_back(c.mode);
        remote(drop, words);
        m.write_file("C:\\PCB\\$DOOR.BAT", "door\r\n");
        // The log is emptied so that a message from the case before cannot satisfy the search
        // below.
        m.write_file("C:\\DOOR\\$door.err", "");
        EXPECT_EQ(exit_code_of([] { read_pcboard_sys(); }), 99);
        EXPECT_EQ(m.file_exists("C:\\PCB\\$DOOR.BAT"), !c.bat_deleted);
        std::string expected = std::string(" Error: Not Logged In or Invalid User Number in PCBOARD.SYS! ") + c.number;
        // The line end is part of the search, so that U=2 cannot match a longer number that begins
        // with 2.
        EXPECT_NE(err_log().find(expected + "\r\n"), std::string::npos) << err_log();
    }
}

TEST_F(BoardFilesTest, DropFileOfTenBytesMeansNobodyIsLoggedIn) {
    // A drop file too short for its record is treated as nobody logged in, not as a read error.
    remote(DropFile(), {"NONE", "C:\\PCB"}, 10);
    EXPECT_EQ(exit_code_of([] { read_pcboard_sys(); }), 99);
    EXPECT_NE(err_log().find("Not Logged In or Invalid User Number in PCBOARD.SYS!"), std::string::npos);
}

TEST_F(BoardFilesTest, MissingDropFileIsFatalWithCode9990) {
    start_with({"NONE", "C:\\PCB"});
    EXPECT_EQ(exit_code_of([] { read_pcboard_sys(); }), 99);
    EXPECT_NE(err_log().find(" Error: [9,990] Can't open: C:\\PCB\\PCBOARD.SYS"), std::string::npos) << err_log();
}

TEST_F(BoardFilesTest, DropFileIsWrittenBackWithTheSizeAndBytesItCameWith) {
    // The record is 144 bytes. 128 checks that a shorter file is not lengthened, and the sizes
    // above 144 that the bytes behind the record survive the rewrite.
    for (std::size_t size : {std::size_t(128), std::size_t(144), std::size_t(200), std::size_t(1144), std::size_t(3000)}) {
        SCOPED_TRACE(size);
        reset_program_state();
        DropFile drop;
        remote(drop, {"NONE", "C:\\PCB"}, size);
        std::string before = drop.bytes(size);
        read_pcboard_sys();
        read_pcboard_dat();
        load_user();
        write_pcboard_sys(DropMode::normal);
        std::string after = m.read_file("C:\\PCB\\PCBOARD.SYS");
        ASSERT_EQ(after.size(), size);
        EXPECT_EQ(after, before);  // the demo caller's conference is 0, as the drop file says
        EXPECT_FALSE(m.file_exists("C:\\PCB\\PCBOARD.$$$"));
    }
}

TEST_F(BoardFilesTest, NormalWriteBackTakesTheConferenceFromTheUserRecord) {
    remote(DropFile());
    read_pcboard_sys();
    read_pcboard_dat();
    load_user();
    board().user.last_conference = 7;
    // The wide conference number is stored low byte first at offsets 142 and 143, so 0107 hex
    // becomes 07, 01. The single byte at offset 65 comes from last_conference on its own.
    board().user.conference16 = 0x0107;
    write_pcboard_sys(DropMode::normal);
    std::string after = m.read_file("C:\\PCB\\PCBOARD.SYS");
    EXPECT_EQ(uint8_t(after[65]), 7);
    EXPECT_EQ(uint8_t(after[142]), 0x07);
    EXPECT_EQ(uint8_t(after[143]), 0x01);
}

TEST_F(BoardFilesTest, DroppedWriteBackBlanksTheCallerOnlyWithPcbG) {
    for (bool pcb_g : {false, true}) {
        SCOPED_TRACE(pcb_g ? "PCB-G set" : "PCB-G unset");
        reset_program_state();
        if (pcb_g)
            m.set_env("PCB-G", "1");
        else
            m.unset_env("PCB-G");
        DropFile drop;
        remote(drop, {"NONE", "C:\\PCB"}, 200);
        std::string before = drop.bytes(200);
        read_pcboard_sys();
        read_pcboard_dat();
        load_user();
        board().user.last_conference = 9;  // not taken over on this road
        write_pcboard_sys(DropMode::dropped);
        std::string after = m.read_file("C:\\PCB\\PCBOARD.SYS");
        std::string expected = before;
        // Blanked are offsets 9 to 127, which is 119 bytes. The first nine bytes and those from
        // 128 on stay as they came, and the length stays 200.
        if (pcb_g) expected.replace(9, 119, 119, ' ');
        EXPECT_EQ(after, expected);
    }
}

TEST_F(BoardFilesTest, ExpiryDecidesTheSecurityLevel) {
    struct Case {
        bool honoured;
        const char* expiry;
        int level;
    };
    const Case cases[] = {
        {true, "000000", 20}, {true, "940614", 10}, {true, "940615", 20},
        {true, "991231", 20}, {false, "940614", 20}, {true, "0     ", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expiry) + (c.honoured ? " honoured" : " ignored"));
        reset_program_state();
        dat(81) = c.honoured ? "-1" : "0";
        remote(DropFile());
        std::string users = demo_users();
        // The caller is record 2, so it starts at offset 400. Within it the expiry date is at 185,
        // the normal level at 107 and the level after expiry at 191.
        users.replace(400 + 185, 6, c.expiry);
        users[400 + 107] = 20;
        users[400 + 191] = 10;
        m.write_file("C:\\PCB\\USERS", users);
        read_pcboard_sys();
        read_pcboard_dat();
        load_user();
        EXPECT_EQ(board().security_level, c.level);
    }
}

TEST_F(BoardFilesTest, ConferenceComesFromTheByteOrTheSixteenBitField) {
    // The wide field holds 300 in each case, so a result of 7 proves that the byte wins when it is
    // usable; 0 and 255 in the byte send the reader to the wide field.
    const std::pair<int, int> cases[] = {{7, 7}, {0, 300}, {255, 300}};
    for (const auto& [byte, conference] : cases) {
        SCOPED_TRACE(byte);
        reset_program_state();
        remote(DropFile());
        std::string users = demo_users();
        users[400 + 192] = char(byte);
        // 300 is 012C hex: 2C goes to offset 398 and 01 to 399.
        users[400 + 398] = char(300 & 0xFF);
        users[400 + 399] = char(300 >> 8);
        m.write_file("C:\\PCB\\USERS", users);
        read_pcboard_sys();
        read_pcboard_dat();
        load_user();
        EXPECT_EQ(board().current_conference, conference);
        EXPECT_EQ(board().caller_full_name, "JOHN DOE");
    }
}

TEST_F(BoardFilesTest, UsersFileShorterThanTheCallersRecordIsFatal) {
    struct Case {
        uint16_t record;
        const char* message;
    };
    // The file has 4 records, and N counts from 0. Record 9 is index 8, past the end, so the seek
    // itself is refused. Record 5 is index 4, exactly at the end: the seek passes, and the read at
    // byte 1,600 then gets 0 of 400 bytes.
    const Case cases[] = {
        {9, " Error: ATTEMPTED READ BEYOND EOF, FN=C:\\PCB\\USERS N=8 EOF=4"},
        {5, " Error: READ FAILURE, FN=C:\\PCB\\USERS B=400 N=0 P=1,600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        reset_program_state();
        DropFile drop;
        drop.record(c.record);
        remote(drop);
        m.write_file("C:\\DOOR\\$door.err", "");
        read_pcboard_sys();
        read_pcboard_dat();
        EXPECT_EQ(exit_code_of([] { load_user(); }), 99);
        EXPECT_NE(err_log().find(std::string(c.message) + "\r\n"), std::string::npos) << err_log();
    }
}

TEST_F(BoardFilesTest, UserRecordIsWrittenBackInPlace) {
    remote(DropFile());
    std::string before = demo_users();
    read_pcboard_sys();
    read_pcboard_dat();
    load_user();
    std::memcpy(board().user.last_time_on, "11:11", 5);
    save_user();
    std::string after = m.read_file("C:\\PCB\\USERS");
    ASSERT_EQ(after.size(), before.size());
    std::string expected = before;
    // Only the five characters at offset 93 of record 2 may differ; comparing the whole file also
    // shows that the other callers' records were not touched.
    expected.replace(400 + 93, 5, "11:11");
    EXPECT_EQ(after, expected);
}

TEST_F(BoardFilesTest, TypedCharactersTheBoardRefusesBecomeZero) {
    // The codes stand in pairs on either side of a border, such as 127 and 128, 168 and 169, or
    // 250 and 251, so a range that is off by one fails.
    const std::pair<int, bool> cases[] = {
        {0, false},  {7, false},   {8, true},    {9, true},    {10, false},  {12, false}, {13, true},
        {14, false}, {26, false},  {27, true},   {28, true},   {29, true},   {30, false}, {31, true},
        {32, true},  {127, true},  {128, false}, {168, false}, {169, true},  {223, true}, {224, false},
        {246, false}, {247, true}, {250, true},  {251, false}, {255, false},
    };
    for (bool accept_all : {false, true}) {
        board().config.accept_all_chars = accept_all;
        for (const auto& [code, passes] : cases) {
            SCOPED_TRACE(code);
            char c = char(code);
            filter_input_char(c);
            // The cast back to an unsigned byte is needed because a plain char may be signed,
            // which would turn codes from 128 up into negative numbers.
            EXPECT_EQ(uint8_t(c), (passes || accept_all) ? code : 0);
        }
    }
}

TEST_F(BoardFilesTest, DownloadAllowanceLeft) {
    struct Case {
        int16_t allowance_k;
        uint16_t extra_k;
        double downloaded;
        uint16_t left;
    };
    // In the second case 2048 + 512 makes 2560, and 204800 bytes are 200 K, leaving 2360. Overuse
    // stops at 0, and a remainder below a full K counts as 0. An allowance of 32767 is not reduced
    // by downloads, and adding 40000 to it is capped at 65535, the most a 16-bit result can hold.
    const Case cases[] = {
        {2048, 0, 0, 2048},         {2048, 512, 204800, 2360},   {100, 0, 512000, 0},
        {32767, 0, 1e9, 32767},     {32767, 40000, 0, 65535},    {1, 0, 1023, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.downloaded);
        BoardData& b = board();
        b.pcb.download_k = c.allowance_k;
        b.user.extra_download_k = c.extra_k;
        // An exponent byte of 0 stands for zero in this number format, so the cases without
        // downloads need no encoding.
        std::memset(b.user.daily_bytes, 0, 8);
        if (c.downloaded > 0) {
            // MBF double: 0.1mmm x 2^(exponent - 128), sign in the top bit of byte 6.
            int exponent = 0;
            double mantissa = std::frexp(c.downloaded, &exponent);  // 0.5 <= mantissa < 1
            // The leading 1 bit is implied and not stored, so it is taken off and the rest scaled
            // to 55 bits, which leaves the sign bit 0. For 204800, which is 0.78125 x 2^18, the
            // rest is 0.5625: byte 6 becomes 48 hex and the exponent byte 146.
            uint64_t bits = uint64_t(std::ldexp(mantissa * 2 - 1, 55));
            for (int i = 0; i < 7; ++i) b.user.daily_bytes[i] = uint8_t(bits >> (8 * i));
            b.user.daily_bytes[7] = uint8_t(exponent + 128);
        }
        EXPECT_EQ(download_kbytes_left(), c.left);
    }
}

TEST_F(BoardFilesTest, FixedWidthFields) {
    char f[6];
    put_padded(f, "AB", 6);
    // The field has no terminating zero, so the length must be given when it is read back. Text
    // longer than the field is cut at its width.
    EXPECT_EQ(std::string(f, 6), "AB    ");
    put_padded(f, "ABCDEFGH", 6);
    EXPECT_EQ(std::string(f, 6), "ABCDEF");
    // Trailing blanks are dropped before the zeros go in, while leading and inner blanks, as in
    // the last case, are kept.
    put_zero_padded(f, "AB  ", 6);
    EXPECT_EQ(std::string(f, 6), std::string("AB\0\0\0\0", 6));
    put_zero_padded(f, " A B ", 4);
    EXPECT_EQ(std::string(f, 4), std::string(" A B", 4));
}

}  // namespace
}  // namespace board_test
