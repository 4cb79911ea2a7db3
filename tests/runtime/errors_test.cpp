// The door's fatal-error road and its guards: error texts, the exit
// handler, fatal_error's file, screens, standard-error lines and exit code,
// the fifteen-second
// pause, the record reads and writes, the input-error counter, the
// command-line length check, the disconnect warnings and the debug log.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "board/records.h"
#include "board/startup.h"
#include "door/fatal.h"
#include "door/startup.h"
#include "game/game.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/message_slots.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "support/exit_code.h"
#include "terminal/guards.h"

namespace {

// Plain global because an exit procedure takes no arguments. It outlives the fixture, so SetUp
// clears it before each test.
bool previous_ran = false;
// The exit procedure that was in place before the door's own.
void previous_exit_proc() { previous_ran = true; }

// Each test gets a new simulated machine, while the program's own state is global and is put back
// by SetUp. The tests drive a call that ends the program, then read what it left on the machine:
// files, screen rows, bells and keys.
class ErrorsTest : public ::testing::Test {
protected:
    platform::sim::Machine m;

    // The order matters: the global state is reset before the parts are initialised, and the
    // directory and the arguments are in place before init_startup runs. The node number and
    // caller name set here are the ones the expected header spells out.
    void SetUp() override {
        reset_program_state();
        init_local_screen();
        init_file_layer();
        init_debug_switch();
        m.make_dir("C:\\PCB");
        m.set_args({"DRAWPICK.CFG", "C:\\PCB"});
        init_startup();
        start_state().program_name = "DRAWPICK";
        savestr(board().config.caller_log, "C:\\PCB\\CALLER.LOG");
        savestr(board().config.node_number, "1");
        board().caller_full_name = "JOHN DOE";
        previous_ran = false;
    }
    // The error state is global, so a debug log left open by a failed test would reach the next
    // one. GoogleTest calls this while the machine member still exists, so the close has a file
    // system to work on.
    void TearDown() override {
        ErrorState& e = error_state();
        if (e.debug_log_open) text_close(e.debug_log);
        e.debug_log_open = false;
    }
    // Runs code that is expected to end the program and returns its exit code. The test carries on
    // afterwards and can check the machine.
    template <typename F>
    static int exit_code_of(F&& f) {
        return test_support::exit_code_of(std::forward<F>(f));
    }
    // Joins the 25 rows with a newline after each, so a search matches text within one row. A
    // message that wraps onto the next row would not be found.
    std::string screen() {
        std::string all;
        for (int y = 1; y <= 25; ++y) all += m.screen_row(y) + "\n";
        return all;
    }
    std::string err_log() { return m.read_file("C:\\$door.err"); }
    // The search resumes one character after each hit, so overlapping matches count: "aa" is found
    // twice in "aaa".
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

// Node 1 and JOHN DOE come from SetUp. The date and time are not set by the fixture, so they rest
// on the clock a new Machine starts with.
const std::string header = std::string("06-15-94 10:00 (1) JOHN DOE in DRAWPICK ") + DRAWPICK_VERSION;

TEST_F(ErrorsTest, ErrorTextsHaveAClassAndAText) {
    // The class goes by range: 1 to 99 DOS, 100 to 149 I/O, 150 to 199 CRITICAL, 200 to 249 FATAL,
    // and anything else UNKNOWN, zero and negatives included. Codes without a text of their own
    // show their number, as 99 and 249 do at the range ends.
    const std::pair<int16_t, const char*> cases[] = {
        {200, "FATAL: Division by zero"}, {1, "DOS: 1"},
        {0, "UNKNOWN: 0"},                {7, "DOS: 7"},
        {300, "UNKNOWN: 300"},            {-5, "UNKNOWN: -5"},
        {2, "DOS: File not found"},       {17, "DOS: Can't rename across drives"},
        {99, "DOS: 99"},                  {100, "I/O: Disk read error"},
        {149, "I/O: 149"},                {150, "CRITICAL: Disk is write-protected"},
        {162, "CRITICAL: Hardware failure"}, {199, "CRITICAL: 199"},
        {201, "FATAL: Range check"},      {209, "FATAL: Error accessing overlay"},
        {249, "FATAL: 249"},              {250, "UNKNOWN: 250"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(error_text(code).view(), text) << code;
}

TEST_F(ErrorsTest, RunTimeFailureBecomesAFatalErrorWithExitCode99) {
    // Set before the install, so that the door's handler finds a procedure to chain to.
    platform::process().set_exit_proc(&previous_exit_proc);
    install_exit_handler();
    // The 32-bit address is reported as two hexadecimal words: 0x12AB34CD becomes 12AB:34CD. The
    // exit code is 99, not the run-time error number 200.
    EXPECT_EQ(exit_code_of([] { platform::process().run_error(200, 0x12AB34CD); }), 99);
    EXPECT_EQ(err_log(), std::string(header) + "\r\n Runtime error: FATAL: Division by zero PC=12AB:34CD\r\n");
    EXPECT_TRUE(previous_ran);
    EXPECT_NE(m.read_file("C:\\PCB\\CALLER.LOG").find("      Runtime error: FATAL: Division by zero PC=12AB:34CD"),
              std::string::npos);
}

TEST_F(ErrorsTest, OrdinaryEndsPassThroughTheExitHandler) {
    platform::process().set_exit_proc(&previous_exit_proc);
    install_exit_handler();
    install_exit_handler();  // a second install does not chain the handler to itself
    EXPECT_EQ(exit_code_of([] { platform::process().halt(0); }), 0);
    EXPECT_TRUE(previous_ran);
    // Installed again because the first halt has already run the exit chain.
    install_exit_handler();
    EXPECT_EQ(exit_code_of([] { platform::process().halt(3); }), 3);
    // Neither exit code 0 nor 3 counts as a run-time error, so nothing is written to the error
    // log.
    EXPECT_FALSE(m.file_exists("C:\\$door.err"));
}

TEST_F(ErrorsTest, RangeCheckOfTheDoorsOwnEndsThroughTheSamePath) {
    install_exit_handler();
    EXPECT_EQ(exit_code_of([] { run_time_error(rt_range_check); }), 99);
    // The match stops at "PC=" because the address of an error raised from the door's own code is
    // not a fixed value.
    EXPECT_NE(err_log().find(" Runtime error: FATAL: Range check PC="), std::string::npos) << err_log();
}

TEST_F(ErrorsTest, FatalErrorAppendsToTheErrorLogAndShowsEverything) {
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "remote");
        // The length is 13 characters of text, CR, LF and the DOS end-of-file mark 0x1A, 16 in
        // all. The expected log below has no such mark: the new entry must replace it, or text
        // readers would stop before the entry.
        m.write_file("C:\\$door.err", std::string("earlier entry\r\n\x1A", 16));
        m.write_file("C:\\PCB\\CALLER.LOG", "");
        board().local_login = local;
        m.set_env("NOCD", "1");  // the caller is still on the line
        console_clear();
        // The value that $3$ in the message stands for.
        macro_slots().p3 = "C:\\X";
        EXPECT_EQ(exit_code_of([] { fatal_error("Something broke: $3$"); }), 99);
        EXPECT_EQ(err_log(), std::string("earlier entry\r\n") + header + "\r\n Something broke: C:\\X\r\n");
        // the same two lines for standard error, once the screen is given back
        EXPECT_TRUE(m.exit_notes().ends_with(std::string(header) + "\n Something broke: C:\\X\n")) << m.exit_notes();
        std::string s = screen();
        EXPECT_NE(s.find(header), std::string::npos) << s;
        EXPECT_NE(s.find("Something broke: C:\\X"), std::string::npos) << s;
        EXPECT_NE(s.find("(15 second delay) Press (Enter): "), std::string::npos) << s;
        // The farewell line is expected for the remote caller and must be absent on a local login.
        EXPECT_EQ(s.find("Fatal Error!  Returning to system...") != std::string::npos, !local) << s;
        // Caller log lines are indented by six spaces and padded to 62 columns. The indent and
        // "Something broke: C:\X" take 6 + 21 = 27, which leaves 35 spaces.
        EXPECT_EQ(m.read_file("C:\\PCB\\CALLER.LOG"), "      Something broke: C:\\X" + std::string(62 - 27, ' ') + "\r\n");
    }
}

// The header names the node only when the board's node number is known,
// the caller as written, and the program by its own name and version
// (whatever name the configuration file gave the door).
TEST_F(ErrorsTest, TheHeaderNamesTheNodeWhenThereIsOneAndTheProgramsOwnVersion) {
    struct Case {
        const char* node;  // nullptr: not known
        const char* caller;
        std::string header;
    };
    const std::string in_program = std::string(" in DRAWPICK ") + DRAWPICK_VERSION;
    // A node number of blanks counts as none, like a null one, and the parentheses go with it. The
    // last row has display codes in the caller's name, which must come out unexpanded.
    const Case cases[] = {
        {"7", "JOHN DOE", "06-15-94 10:00 (7) JOHN DOE" + in_program},
        {"  ", "JOHN DOE", "06-15-94 10:00 JOHN DOE" + in_program},
        {nullptr, "JOHN DOE", "06-15-94 10:00 JOHN DOE" + in_program},
        {"2", "@X4F@USER@$NODE$", "06-15-94 10:00 (2) @X4F@USER@$NODE$" + in_program},
    };
    // A name that differs from the program's own, so a header built from the configured name would
    // fail.
    start_state().program_name = "LOTTO";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Entries are appended, so the log is emptied for each row to let the whole file be
        // compared.
        m.write_file("C:\\$door.err", "");
        console_clear();
        if (c.node)
            savestr(board().config.node_number, c.node);
        else
            free_str(board().config.node_number);
        board().caller_full_name = c.caller;
        EXPECT_EQ(exit_code_of([] { fatal_error("stop"); }), 99);
        EXPECT_EQ(err_log(), c.header + "\r\n stop\r\n");
        EXPECT_NE(screen().find(c.header), std::string::npos) << screen();
    }
}

// A message is expanded once: what its slots bring in (a file name, a
// caller's name) reaches the error log, the screens and the caller log as
// it stands.
TEST_F(ErrorsTest, TheMessagesValuesAreNeverExpandedAgain) {
    // With ANSI on, the @X0C code in the message turns into the escape sequence for bold red. With
    // the slot's value also holding codes, one message shows both what is expanded and what is
    // not.
    board().ansi_mode = true;
    macro_slots().p3 = "@X4F@USER@$NODE$";
    EXPECT_EQ(exit_code_of([] { fatal_error("@X0CCan't open: $3$"); }), 99);
    EXPECT_EQ(err_log(), header + "\r\n \x1b[0;1;31mCan't open: @X4F@USER@$NODE$\r\n");
    // The local screen acts on the escape sequence instead of showing it, so the plain text is
    // looked for.
    EXPECT_NE(screen().find("Can't open: @X4F@USER@$NODE$"), std::string::npos) << screen();
    // The bytes of the escape sequence count towards the 62-column padding: 6 + 9 + 28 = 43, so 19
    // spaces follow.
    std::string logged = "      \x1b[0;1;31mCan't open: @X4F@USER@$NODE$";
    EXPECT_EQ(m.read_file("C:\\PCB\\CALLER.LOG"), logged + std::string(62 - logged.size(), ' ') + "\r\n");
}

TEST_F(ErrorsTest, MissingErrorLogIsCreated) {
    // No error log exists on the new machine, so the entry must create it. error_exit puts "
    // Error: " before its text, and fatal_error does not.
    EXPECT_EQ(exit_code_of([] { error_exit("out of luck"); }), 99);
    EXPECT_EQ(err_log(), std::string(header) + "\r\n Error: out of luck\r\n");
    EXPECT_GE(m.bells(), 4);  // two before the message, two in the pause prompt
}

TEST_F(ErrorsTest, ErrorExitCutsItsTextTo128) {
    std::string text(200, 'z');
    EXPECT_EQ(exit_code_of([&] { error_exit(text); }), 99);
    // The limit applies to the text alone: all 128 letters are kept after the "Error: " prefix.
    EXPECT_EQ(err_log(), std::string(header) + "\r\n Error: " + std::string(128, 'z') + "\r\n");
}

TEST_F(ErrorsTest, PauseBeforeExitWaitsFifteenSecondsUnlessAKeyWaits) {
    uint64_t start = m.now_ms();
    pause_before_exit();
    EXPECT_GE(m.now_ms() - start, 15000u);
    EXPECT_LT(m.now_ms() - start, 17000u);  // about fifteen seconds

    // A key that is already waiting ends the pause at once but is not consumed, so one key is
    // still in the queue afterwards.
    m.push_key('x');
    start = m.now_ms();
    pause_before_exit();
    EXPECT_LT(m.now_ms() - start, 100u);
    EXPECT_EQ(m.keys_left(), 1u);
}

TEST_F(ErrorsTest, CantOpenNamesTheFileLastGivenToTheFileLayer) {
    // The third argument is a number that the message shows in brackets with a thousands
    // separator: 4711 becomes 4,711.
    EXPECT_EQ(exit_code_of([] { open_or_fail("C:\\PCB\\NOWHERE.DAT", 0, 4711); }), 99);
    EXPECT_NE(err_log().find(" Error: [4,711] Can't open: C:\\PCB\\NOWHERE.DAT\r\n"), std::string::npos) << err_log();
}

TEST_F(ErrorsTest, RecordReadsCheckTheEndOfTheFile) {
    m.write_file("C:\\PCB\\REC.DAT", "aaaaaaaaaabbbbbbbbbbcccccccccc");  // three records of 10
    char buffer[10];
    // Records are numbered from zero, so record 1 of size 10 starts at byte 10.
    read_record("C:\\PCB\\REC.DAT", 1, buffer, 10);
    EXPECT_EQ(std::string(buffer, 10), "bbbbbbbbbb");

    struct Case {
        uint16_t record;
        const char* message;
    };
    // The file holds three records. Record 5 lies beyond the count and is refused up front. Record
    // 3 equals the count, passes that check, and then fails at position 30 with 0 bytes read
    // instead of 10.
    const Case cases[] = {
        {5, " Error: ATTEMPTED READ BEYOND EOF, FN=C:\\PCB\\REC.DAT N=5 EOF=3\r\n"},
        {3, " Error: READ FAILURE, FN=C:\\PCB\\REC.DAT B=10 N=0 P=30\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // Emptied so that a message from the row before cannot satisfy the search.
        m.write_file("C:\\$door.err", "");
        EXPECT_EQ(exit_code_of([&] { read_record("C:\\PCB\\REC.DAT", c.record, buffer, 10); }), 99);
        EXPECT_NE(err_log().find(c.message), std::string::npos) << err_log();
    }
}

TEST_F(ErrorsTest, RecordWritesChangeOnlyTheirRecord) {
    m.write_file("C:\\PCB\\REC.DAT", "aaaaaaaaaabbbbbbbbbbcccccccccc");
    write_record("C:\\PCB\\REC.DAT", 1, "BBBBBBBBBB", 10);
    EXPECT_EQ(m.read_file("C:\\PCB\\REC.DAT"), "aaaaaaaaaaBBBBBBBBBBcccccccccc");
    write_record("C:\\PCB\\REC.DAT", 3, "dddddddddd", 10);  // the record after the last appends
    EXPECT_EQ(m.read_file("C:\\PCB\\REC.DAT"), "aaaaaaaaaaBBBBBBBBBBccccccccccdddddddddd");
    // The append above raised the count to 4, so 6 would leave a gap and is refused. The file must
    // stay at 40 bytes.
    EXPECT_EQ(exit_code_of([] { write_record("C:\\PCB\\REC.DAT", 6, "eeeeeeeeee", 10); }), 99);
    EXPECT_NE(err_log().find(" Error: ATTEMPTED WRITE BEYOND EOF, FN=C:\\PCB\\REC.DAT N=6 EOF=4\r\n"),
              std::string::npos)
        << err_log();
    EXPECT_EQ(m.read_file("C:\\PCB\\REC.DAT").size(), 40u);
}

TEST_F(ErrorsTest, ShortWriteIsAWriteFailure) {
    m.write_file("C:\\PCB\\REC.DAT", "aaaaaaaaaa");
    int16_t handle = file_open("C:\\PCB\\REC.DAT", 0);  // read only: the write is refused
    ASSERT_NE(handle, -1);
    // The refused write gives -1, which the message shows as the unsigned 16-bit value 65,535. CX
    // is the number of bytes asked for.
    EXPECT_EQ(exit_code_of([&] { write_checked(handle, "bbbbbbbbbb", 10); }), 99);
    EXPECT_NE(err_log().find(" Error: WRITE FAILURE, FN=C:\\PCB\\REC.DAT AX=65,535 CX=10\r\n"), std::string::npos)
        << err_log();
}

TEST_F(ErrorsTest, TwentiethInputErrorDropsTheCaller) {
    // Nineteen calls, one short of the limit passed in.
    for (int i = 1; i < 20; ++i) count_input_error(20);
    EXPECT_FALSE(drop_caller());
    count_input_error(0);  // a reset
    // Without the reset these calls would bring the total to 38, so the caller staying on shows
    // that counting began again from zero.
    for (int i = 1; i < 20; ++i) count_input_error(20);
    EXPECT_FALSE(drop_caller());
    count_input_error(20);
    EXPECT_TRUE(drop_caller());
    EXPECT_NE(m.read_file("C:\\PCB\\CALLER.LOG").find("      Excessive Input Errors!"), std::string::npos);
    EXPECT_NE(screen().find("Excessive Input Errors!"), std::string::npos);
}

TEST_F(ErrorsTest, CommandLinesLongerThan125AreEmptied) {
    // 125 is the longest length that is kept.
    Str255 fits(std::string(125, 'c'));
    check_command_length(fits);
    EXPECT_EQ(fits.size(), 125u);
    // The refused line is logged as it stands: a caller's name in it is
    // not read as codes.
    Str255 too_long("RUN @X4F@USER@$NODE$ " + std::string(105, 'c'));
    // The line is 21 + 105 = 126 characters, one over the limit. It is emptied in place, so the
    // caller is left with nothing to run.
    check_command_length(too_long);
    EXPECT_TRUE(too_long.empty());
    std::string log = m.read_file("C:\\PCB\\CALLER.LOG");
    // Three log lines: the refused command and the two lines of the warning.
    EXPECT_EQ(count(log, "\r\n"), 3u);
    EXPECT_NE(log.find("      RUN @X4F@USER@$NODE$ ccc"), std::string::npos) << log;
    EXPECT_NE(log.find("      WARNING: COMMAND LINE TOO LONG!"), std::string::npos);
    EXPECT_NE(log.find("      PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES."), std::string::npos);
}

TEST_F(ErrorsTest, DisconnectWarningForEachNewMinuteBelowFive) {
    PcbSys& p = board().pcb;
    // Minute 600 of the day is 10:00. With 60 minutes allowed and no extras, time runs out at
    // 11:00, so 10:56 leaves 4 minutes.
    p.logon_minute = 600;
    p.time_allowed = 60;
    p.add_minutes = p.conference_add = p.credit_minutes = 0;
    board().security_level = 20;
    // Copies two characters without a terminator into the fixed-width field.
    std::memcpy(p.caller_alarm, "-1", 2);  // bells reach the local screen
    // Six and five minutes left give no warning, four and three give one each, and the second
    // check at 10:56 must not repeat it.
    const int minutes_past_ten[] = {54, 55, 56, 56, 57};  // 6, 5, 4, 4 and 3 minutes left
    int bells_before = m.bells();
    for (int minute : minutes_past_ten) {
        m.set_date_time(1994, 6, 15, 10, minute, 0);
        check_disconnect_warning();
    }
    std::string s = screen();
    EXPECT_EQ(count(s, "Warning: Automatic disconnect in (4) minutes! "), 1u) << s;
    EXPECT_EQ(count(s, "Warning: Automatic disconnect in (3) minutes! "), 1u) << s;
    EXPECT_EQ(count(s, "Warning: Automatic disconnect in"), 2u) << s;
    EXPECT_EQ(m.bells() - bells_before, 2);

    // At 10:58 two minutes are left, a new minute that would be warned of in the other mode. In
    // mode N the count stays at 2.
    start_state().run_mode = 'N';
    m.set_date_time(1994, 6, 15, 10, 58, 0);
    check_disconnect_warning();
    EXPECT_EQ(count(screen(), "Warning: Automatic disconnect in"), 2u);
}

// A waiting screen wakes at the minute turns that are warned of: the four
// before the time runs out, and the one that ends it; not in mode N.
TEST_F(ErrorsTest, TheWaitWakesForTheWarnedMinuteTurns) {
    // Milliseconds until the time is up, and the wait expected. The wait runs to the next whole
    // minute at or below 240000 that is still ahead: 320000 - 240000 = 80000, and 140000 - 120000
    // = 20000. Exactly on 240000 the next turn is 180000, hence 60000.
    const std::pair<int32_t, int32_t> cases[] = {
        {320000, 80000},  // 6 minutes left, 20 s to the turn: the turn to 4 a minute later
        {260000, 20000},  // 5 left: the next turn, to 4
        {140000, 20000},  // 3 left: the next turn
        {240000, 60000},  // 4 left, at a turn: the next one
        {20000, 20000},   // 1 left: the turn that ends the time
        {-1, -1},         // no time limit watched
    };
    start_state().run_mode = '-';
    for (const auto& [to_time_up, expected] : cases) EXPECT_EQ(ms_until_disconnect_warning(to_time_up), expected) << to_time_up;
    start_state().run_mode = 'N';
    // The same time left gave 20000 in the other mode.
    EXPECT_EQ(ms_until_disconnect_warning(140000), -1);
}

TEST_F(ErrorsTest, DisconnectWarningWording) {
    // The singular is used for exactly 1, and a negative number is shown as 0.
    const std::pair<int16_t, const char*> cases[] = {
        {1, "Warning: Automatic disconnect in (1) minute! "},
        {2, "Warning: Automatic disconnect in (2) minutes! "},
        {0, "Warning: Automatic disconnect in (0) minutes! "},
        {-3, "Warning: Automatic disconnect in (0) minutes! "},
    };
    for (const auto& [minutes, text] : cases) {
        // The rows for 0 and -3 expect the same text, so without clearing the screen the last one
        // would pass on the row before it.
        console_clear();
        show_disconnect_warning(minutes);
        EXPECT_NE(screen().find(text), std::string::npos) << minutes;
    }
}

TEST_F(ErrorsTest, DebugSwitchIsOnlyTheExactWordOn) {
    // The comparison is case-sensitive and does not trim blanks. "ON" comes first, so the rows
    // after it also show that the flag is cleared again, not just left unset.
    const std::pair<const char*, bool> cases[] = {{"ON", true}, {"on", false}, {"ON ", false}, {"", false}, {nullptr, false}};
    for (const auto& [value, on] : cases) {
        if (value)
            m.set_env("LNTDEBUG", value);
        else
            m.unset_env("LNTDEBUG");
        init_debug_switch();
        EXPECT_EQ(error_state().debug_flag, on) << (value ? value : "unset");
    }
}

TEST_F(ErrorsTest, DebugLogTakesTheReportsWhileItIsOpen) {
    error_state().debug_log_name = "C:\\DEBUG.OUT";
    EXPECT_EQ(&report_target(), &standard_output());
    open_debug_log();
    ASSERT_TRUE(error_state().debug_log_open);
    // Opening the log switches the debug flag on as well, and closing it switches the flag off.
    EXPECT_TRUE(error_state().debug_flag);
    EXPECT_EQ(&report_target(), &error_state().debug_log);
    // The directory does not exist, so the open fails and its report goes to the current report
    // target, now the debug log.
    file_open("C:\\NO\\SUCH\\DIR\\FILE", 0);  // one DOS error report
    close_debug_log();
    EXPECT_FALSE(error_state().debug_log_open);
    EXPECT_FALSE(error_state().debug_flag);
    EXPECT_EQ(&report_target(), &standard_output());
    EXPECT_NE(m.read_file("C:\\DEBUG.OUT").find(" DOS error [DIR NOT FOUND] on file [C:\\NO\\SUCH\\DIR\\FILE] during [OPEN]"),
              std::string::npos);

    error_state().debug_log_name = "C:\\NO\\SUCH\\DIR\\DEBUG.OUT";
    // Set beforehand to show that a failed open clears the flag. Reports then keep going to
    // standard output.
    error_state().debug_flag = true;
    open_debug_log();
    EXPECT_FALSE(error_state().debug_log_open);
    EXPECT_FALSE(error_state().debug_flag);
    EXPECT_EQ(&report_target(), &standard_output());
}

}  // namespace
