// The output funnel on the simulated PC: what reaches the local screen, the
// line state (last_line, line_count, type_ahead), the ANSI primitives, the
// colours and ANSI detection.  Every byte the funnel sends is also copied to
// the debug log, which the tests use as a capture of the caller's stream.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "board/records.h"
#include "board/startup.h"
#include "game/game.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "platform/sim_line.h"
#include "runtime/local_screen.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"
#include "serial/dispatch.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/status_area.h"
#include "terminal/terminal_fixture.h"

namespace {

std::string trimmed_row(const platform::sim::Machine& m, int y) {
    std::string row = m.screen_row(y);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

using OutputTest = terminal_test::TerminalTest;

TEST_F(OutputTest, LastLineFollowsTheOutputAndStartsAfreshAtACarriageReturn) {
    emit_raw("abc");
    emit_raw("def");
    EXPECT_EQ(output().last_line, "abcdef");
    emit_raw("\rxyz");  // whatever follows the CR is dropped from last_line
    EXPECT_EQ(output().last_line, "");
    emit_raw("g\rh");   // a CR inside a text does not count
    EXPECT_EQ(output().last_line, "g\rh");

    output().last_line = std::string(250, 'a');
    emit_raw("0123456789");
    EXPECT_EQ(output().last_line.size(), 255u);
    EXPECT_EQ(output().last_line.view().substr(250), "01234");
}

TEST_F(OutputTest, TextReachesTheLocalScreenOnlyWhileTheDisplaySwitchIsOn) {
    emit_raw("shown");
    EXPECT_EQ(trimmed_row(m, 1), "shown");
    std::memcpy(board().pcb.display, " 0", 2);
    emit_raw(" hidden");
    EXPECT_EQ(trimmed_row(m, 1), "shown");
    EXPECT_EQ(output().last_line, "shown hidden");
}

TEST_F(OutputTest, CallerAlarmDecidesWhetherALeadingBellSoundsLocally) {
    struct Case {
        const char* alarm;
        const char* text;
        int bells;
        const char* last_line;
    } cases[] = {
        {" 0", "\a", 0, "x"},          // beep with the alarm off: not local, last_line kept
        {"-1", "\a", 1, "x\a"},
        {" 0", "a\ab", 1, "xa\ab"},    // a bell inside a text passes everywhere
        {" 0", "\a\a", 1, "x\a"},      // only the first character is taken off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_output();
        output().last_line = "x";
        std::memcpy(board().pcb.caller_alarm, c.alarm, 2);
        int before = m.bells();
        start_capture();
        emit_raw(c.text);
        EXPECT_EQ(captured(), c.text);  // the caller's copy is never cut
        EXPECT_EQ(m.bells() - before, c.bells);
        EXPECT_EQ(output().last_line, c.last_line);
    }
}

TEST_F(OutputTest, BeepIsOneBell) {
    std::memcpy(board().pcb.caller_alarm, "-1", 2);
    start_capture();
    beep();
    EXPECT_EQ(captured(), "\a");
    EXPECT_EQ(m.bells(), 1);
}

TEST_F(OutputTest, LocalCtrlKAbortsAndTheNextTextShowsTheAcknowledgement) {
    output().line_count = 5;
    output().type_ahead = "ab";
    prompt_state().pending_input = "Q";
    m.push_key(key_ctrl_k);
    emit_raw("one");
    EXPECT_EQ(output().line_count, 9000);
    EXPECT_EQ(output().type_ahead, "");
    EXPECT_EQ(prompt_state().pending_input, "");

    emit_raw("two");
    EXPECT_EQ(trimmed_row(m, 1), "one^K");
    EXPECT_EQ(trimmed_row(m, 2), "two");
    EXPECT_EQ(output().line_count, 2001);
    emit_raw("three");
    EXPECT_EQ(trimmed_row(m, 2), "twothree");  // acknowledged only once
    EXPECT_GE(output().line_count, 2000);
}

TEST_F(OutputTest, TheLineStandingOnTheScreenCanBeSentAgainAfterAnAbort) {
    output().last_line = "prompt> ";
    output().line_count = 9000;
    start_capture();
    emit_raw(output().last_line);
    EXPECT_EQ(captured(), "^K\r\nprompt> ");
    EXPECT_EQ(output().last_line, "\nprompt> ");
}

TEST_F(OutputTest, EmptyTextStillPollsTheKeyboardButSendsNothing) {
    start_capture();
    m.push_key(key_ctrl_k);
    emit_raw("");
    EXPECT_EQ(output().line_count, 9000);
    EXPECT_EQ(captured(), "");
}

TEST_F(OutputTest, LocalKeysWaitInTypeAheadExceptExtendedKeysAndTheCarrierLostCode) {
    m.push_keys("a");
    emit_raw("x");
    m.push_key(carrier_lost_key);
    emit_raw("x");
    m.push_extended(0x47);  // Home: the sysop console shows its legend
    emit_raw("x");
    m.push_keys("b");
    emit_raw("");
    EXPECT_EQ(output().type_ahead, "ab");
    EXPECT_EQ(status_state().last_status_view, StatusView::legend);
    EXPECT_EQ(m.keys_left(), 0u);
}

TEST_F(OutputTest, TypeAheadDropsTheKeyThatFindsItFull) {
    output().type_ahead = std::string(254, 'a');
    m.push_keys("yz");
    emit_raw("");
    emit_raw("");
    EXPECT_EQ(output().type_ahead.size(), 255u);
    EXPECT_EQ(output().type_ahead.back(), 'y');
    EXPECT_EQ(m.keys_left(), 0u);
}

TEST_F(OutputTest, NewlineSendsCrLfAndCountsALine) {
    output().line_count = 1;
    start_capture();
    emit_raw("abc");
    emit_newline();
    EXPECT_EQ(captured(), "abc\r\n");
    EXPECT_EQ(output().line_count, 2);
    EXPECT_EQ(output().last_line, "\n");
}

TEST_F(OutputTest, ShowExpandsMacrosAndShowPlainDoesNot) {
    start_capture();
    show("$YES$");
    show_plain("$YES$");
    show_line("$NO$");
    show_plain_line("$NO$");
    EXPECT_EQ(captured(), "YES$YES$NO\r\n$NO$\r\n");
}

TEST_F(OutputTest, GotoXyMovesTheLocalCursorAndSendsTheSequenceUnpadded) {
    goto_xy(5, 3);
    EXPECT_EQ(output().last_line, "\x1b[3;5f");
    EXPECT_EQ(console_x(), 5);
    EXPECT_EQ(console_y(), 3);

    start_capture();
    goto_xy(0, 0);
    goto_xy(80, 255);
    EXPECT_EQ(captured(), "\x1b[0;0f\x1b[255;80f");
}

TEST_F(OutputTest, ScreenPrimitivesSendTheirSequencesWithOrWithoutAnsi) {
    start_capture();
    clear_screen();
    clear_to_eol();
    emit_spaces(3);
    emit_spaces(0);
    EXPECT_EQ(captured(), "\x1b[2J\x1b[K   ");
}

TEST_F(OutputTest, EraseLineWithoutAnsiOverwritesWhatStandsOnTheLine) {
    emit_raw("\r");
    emit_raw("abcdef");
    start_capture();
    erase_line(0);
    EXPECT_EQ(captured(), "\r      \r");
    EXPECT_EQ(trimmed_row(m, 1), "");

    emit_raw("xy");
    start_capture();
    erase_line(3);
    EXPECT_EQ(captured(), "\r     \r");
}

TEST_F(OutputTest, EraseLineWithAnsiClearsToTheEndAndSelectsTheDefaultColour) {
    board().ansi_mode = true;
    emit_raw("abcdef");
    start_capture();
    erase_line(0);
    EXPECT_EQ(captured(), "\r\x1b[K\x1b[0m");
    EXPECT_EQ(trimmed_row(m, 1), "");
}

TEST_F(OutputTest, ColoursFollowTheTableOnlyInAnsiMode) {
    EXPECT_EQ(select_colour(1), "");
    EXPECT_EQ(output().current_colour, "");

    board().ansi_mode = true;
    EXPECT_EQ(select_colour(1), "\x1b[0;1;31m");
    EXPECT_EQ(output().current_colour, "\x1b[0;1;31m");
    EXPECT_EQ(select_colour(8), "\x1b[0m");
    output().colour_table[0] = "0;1;36;44";
    start_capture();
    default_colour();
    EXPECT_EQ(captured(), "\x1b[0;1;36;44m");
    EXPECT_EQ(output().current_colour, "\x1b[0;1;36;44m");

    // The sequence is kept within 30 characters.
    std::string long_params(40, '1');
    EXPECT_EQ(colour_sequence(long_params), "\x1b[" + std::string(28, '1'));
}

// ANSI detection on a call from a caller; the answer arrives as keys.
class DetectAnsiTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        m.set_env("NOCD", "1");
        BoardData& b = board();
        b.local_login = false;
        // A caller with ten hours left, logged on at the machine's 10:00.
        b.security_level = 10;
        b.pcb.logon_minute = 600;
        b.pcb.time_allowed = 600;
        b.config.idle_limit_minutes = 0;
    }
};

TEST_F(DetectAnsiTest, ACursorPositionReportTurnsAnsiOnAndIsConsumed) {
    m.push_keys("\x1b[24;80RZ");
    uint64_t start = m.now_ms();
    detect_ansi();
    EXPECT_TRUE(board().ansi_mode);
    EXPECT_EQ(board().pcb.graphics, 'Y');
    EXPECT_LT(m.now_ms() - start, 1000u);
    EXPECT_EQ(read_key(), 'Z');  // the report is consumed up to its letter
}

TEST_F(DetectAnsiTest, AnotherAnswerEndsDetectionAtOnce) {
    m.push_keys("xZ");
    uint64_t start = m.now_ms();
    detect_ansi();
    EXPECT_FALSE(board().ansi_mode);
    EXPECT_LT(m.now_ms() - start, 1000u);
    EXPECT_EQ(read_key(), 'Z');
}

TEST_F(DetectAnsiTest, SilenceLeavesAnsiOffAfterAboutSixSecondsWithoutSpinning) {
    char graphics = board().pcb.graphics;
    uint64_t start = m.now_ms();
    uint64_t releases = m.releases();
    detect_ansi();
    EXPECT_FALSE(board().ansi_mode);
    EXPECT_EQ(board().pcb.graphics, graphics);
    uint64_t waited = m.now_ms() - start;
    EXPECT_GT(waited, 6000u);
    EXPECT_LT(waited, 7000u);
    EXPECT_LT(m.releases() - releases, 50u);
    // The detect line was shown and wiped again.
    EXPECT_EQ(trimmed_row(m, 1), "");
}

TEST_F(DetectAnsiTest, ClockPassingMidnightRestartsTheWait) {
    m.set_date_time(1994, 6, 15, 23, 59, 58);
    board().pcb.logon_minute = 23 * 60 + 50;
    uint64_t start = m.now_ms();
    detect_ansi();
    EXPECT_FALSE(board().ansi_mode);
    // Two seconds to midnight, then the full six seconds again.
    EXPECT_GT(m.now_ms() - start, 7900u);
    EXPECT_LT(m.now_ms() - start, 9000u);
}

TEST_F(OutputTest, LocalCallFollowsTheLocalGraphicsSwitchAndSendsNothing) {
    for (bool graphics : {false, true}) {
        SCOPED_TRACE(graphics);
        board().ansi_mode = false;
        board().pcb.graphics = 'N';
        board().config.local_graphics = graphics;
        start_capture();
        detect_ansi();
        EXPECT_EQ(captured(), "");
        EXPECT_EQ(board().ansi_mode, graphics);
        EXPECT_EQ(board().pcb.graphics, graphics ? 'Y' : 'N');
    }
}

TEST_F(OutputTest, DetectionIsSkippedWhenAnsiIsAlreadyOn) {
    board().local_login = false;
    board().ansi_mode = true;
    start_capture();
    detect_ansi();
    EXPECT_EQ(captured(), "");
    EXPECT_TRUE(board().ansi_mode);
}


// A call from a caller on COM2 through the door's own UART driver.
class CallerLineTest : public OutputTest {
protected:
    std::unique_ptr<platform::sim::SimSerial> hw;
    platform::sim::SimLine* line = nullptr;

    void SetUp() override {
        OutputTest::SetUp();
        BoardData& b = board();
        b.local_login = false;
        b.security_level = 10;
        b.pcb.logon_minute = 600;
        b.pcb.time_allowed = 600;
        b.config.idle_limit_minutes = 0;
        start_state().use_fossil = false;
        hw = std::make_unique<platform::sim::SimSerial>(m);
        line = &hw->line(2);
        serial().com_port = 2;
        com_open();
        line->take_sent();
    }
    void TearDown() override {
        com_close();
        OutputTest::TearDown();
    }
};

TEST_F(CallerLineTest, TheCallerGetsEveryByteEvenABellTheSysopDoesNotHear) {
    std::memcpy(board().pcb.caller_alarm, " 0", 2);
    emit_raw("\ahello");
    emit_newline();
    com_wait_sent();
    EXPECT_EQ(line->take_sent(), "\ahello\r\n");
    EXPECT_EQ(m.bells(), 0);
    EXPECT_EQ(trimmed_row(m, 1), "hello");
}

TEST_F(CallerLineTest, LocalCtrlKThrowsAwayTheCallersPendingOutput) {
    line->hold_output(true);
    emit_raw(std::string(200, 'a'));
    ASSERT_GT(serial().tx.count, 0);
    m.push_key(key_ctrl_k);
    emit_raw("");
    EXPECT_EQ(serial().tx.count, 0);
    line->hold_output(false);
    emit_raw("b");
    com_wait_sent();
    std::string sent = line->take_sent();
    EXPECT_EQ(sent.find(std::string(200, 'a')), std::string::npos);
    EXPECT_NE(sent.find("^K\r\nb"), std::string::npos);
}

TEST_F(CallerLineTest, DetectionAsksTheCallerOnlyAndReadsTheReport) {
    m.set_env("CHARSET", "cp437");  // nothing else to ask
    line->send("\x1b[24;80R");
    start_capture();
    detect_ansi();
    std::string shown = captured();
    EXPECT_TRUE(board().ansi_mode);
    EXPECT_EQ(board().pcb.graphics, 'Y');
    EXPECT_EQ(line->take_sent(), "\r[ANSI detect]\x1b[6n\r                 \r");
    // The request is not part of what the funnel sent everywhere.
    EXPECT_EQ(shown, "\r[ANSI detect]\r                 \r");
    EXPECT_FALSE(com_available());
}

TEST_F(CallerLineTest, ATerminalThatSaysNothingIsNotAnsi) {
    uint64_t start = m.now_ms();
    detect_ansi();
    EXPECT_FALSE(board().ansi_mode);
    EXPECT_GT(m.now_ms() - start, 6000u);
    EXPECT_LT(m.now_ms() - start, 7000u);
}

// The caller's character set, settled together with the ANSI detection:
// what CHARSET says, what a telnet client said, or what the caller's
// cursor shows after the two bytes of one UTF-8 character.
struct CharsetCase {
    const char* name;
    const char* setting;       // CHARSET, nullptr for unset
    bool serial_port;          // the line has modem lines (not a network line)
    int telnet_settled;        // -1 nothing, else the LineCharset the client named
    bool ansi_known;           // the drop file said ANSI already
    const char* reply;         // what the terminal answers
    bool probed;               // the probe went to the caller
    platform::LineCharset charset;
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class CharsetTest : public CallerLineTest, public ::testing::WithParamInterface<CharsetCase> {};

constexpr auto cp437 = platform::LineCharset::cp437;
constexpr auto utf8 = platform::LineCharset::utf8;
const std::string probe = "\r\xC3\xA7";

TEST_P(CharsetTest, IsSettledByTheSettingTheTelnetClientOrTheProbe) {
    const CharsetCase& c = GetParam();
    if (c.setting) m.set_env("CHARSET", c.setting);
    if (c.serial_port) line->set_dtr_hangs_up(false);
    if (c.telnet_settled >= 0) line->settle_charset(platform::LineCharset(c.telnet_settled));
    if (c.ansi_known) {
        board().ansi_mode = true;
        board().pcb.graphics = 'Y';
    }
    line->send(c.reply);
    start_capture();
    detect_ansi();
    std::string shown = captured();
    std::string sent = line->take_sent();
    EXPECT_TRUE(board().ansi_mode);
    EXPECT_EQ(line->charset(), c.charset);
    EXPECT_FALSE(com_available());  // the report is consumed
    const std::string wipe = "\r" + std::string(17, ' ') + "\r";
    if (c.ansi_known) {
        EXPECT_EQ(sent, c.probed ? probe + "\x1b[6n\r  \r" : "");
        EXPECT_EQ(shown, "");
    } else {
        EXPECT_EQ(sent, "\r[ANSI detect]" + (c.probed ? probe : "") + "\x1b[6n" + wipe);
        // The probe goes to the caller only; the wipe covers it there.
        EXPECT_EQ(shown, "\r[ANSI detect]" + wipe);
    }
    EXPECT_EQ(trimmed_row(m, 1), "");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CharsetTest,
    ::testing::Values(
        CharsetCase{"AutoByDefaultAUtf8TerminalMovesOneColumn", nullptr, false, -1, false, "\x1b[24;2R", true, utf8},
        CharsetCase{"AutoByDefaultOtherTerminalsMoveTwo", nullptr, false, -1, false, "\x1b[24;3R", true, cp437},
        CharsetCase{"AnAnswerFromElsewhereKeepsCp437", nullptr, false, -1, false, "\x1b[1;80R", true, cp437},
        CharsetCase{"AnAnswerWithoutItsLetterKeepsCp437", nullptr, false, -1, false, "\x1b[24;2x", true, cp437},
        CharsetCase{"ASerialPortIsCp437WithoutAsking", nullptr, true, -1, false, "\x1b[24;2R", false, cp437},
        CharsetCase{"AutoOnASerialPortAsks", "auto", true, -1, false, "\x1b[24;2R", true, utf8},
        CharsetCase{"Utf8SetForASerialPort", "UTF-8", true, -1, false, "\x1b[24;3R", false, utf8},
        CharsetCase{"Cp437SetForANetworkLine", "Cp437", false, -1, false, "\x1b[24;2R", false, cp437},
        CharsetCase{"AnUnknownSettingIsTheDefault", "latin1", false, -1, false, "\x1b[24;2R", true, utf8},
        CharsetCase{"ATelnetClientNamedUtf8", nullptr, false, int(utf8), false, "\x1b[24;3R", false, utf8},
        CharsetCase{"ATelnetClientNamedCp437", nullptr, false, int(cp437), false, "\x1b[24;2R", false, cp437},
        CharsetCase{"TheSettingOutranksTheTelnetClient", "cp437", false, int(utf8), false, "\x1b[24;2R", false, cp437},
        CharsetCase{"AnsiKnownTheProbeGoesAlone", nullptr, false, -1, true, "\x1b[24;2R", true, utf8},
        CharsetCase{"AnsiKnownCp437Terminal", nullptr, false, -1, true, "\x1b[24;3R", true, cp437},
        CharsetCase{"AnsiKnownNothingToAsk", "utf8", false, -1, true, "", false, utf8}),
    [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

// With ANSI known, the probe waits on its own: keys the caller types
// meanwhile are kept for the game in their order, the report among them
// is taken.
TEST_F(CallerLineTest, KeysTypedWhileTheProbeWaitsAreKept) {
    struct Case {
        const char* typed;
        const char* kept;
        platform::LineCharset charset;
    };
    for (const Case& c : {Case{"6\r\x1b[1;2R", "6\r", utf8}, Case{"\x1b[A2\x1b[3;3R\r", "\x1b[A2\r", cp437},
                          Case{"\x1b[1;2\x1b[1;2R", "\x1b[1;2", utf8}, Case{"12;2R", "12;2R", utf8}}) {
        SCOPED_TRACE(c.typed);
        board().ansi_mode = true;
        com_use_charset(cp437);
        line->send(c.typed);
        detect_ansi();
        EXPECT_EQ(line->charset(), c.charset);
        std::string keys;
        while (key_waiting()) keys += char(read_key());
        EXPECT_EQ(keys, c.kept);
    }
}

// A terminal that does not answer costs no more time than before: the
// probe shares the ANSI question's wait, and on its own (ANSI known) it
// waits two seconds.  Nobody answering on a network line is a program of
// today's, which shows UTF-8.
TEST_F(CallerLineTest, TheProbeAddsNoWaitForATerminalThatDoesNotAnswer) {
    uint64_t start = m.now_ms();
    detect_ansi();
    EXPECT_FALSE(board().ansi_mode);
    EXPECT_LT(m.now_ms() - start, 7000u);
    EXPECT_EQ(line->charset(), utf8);

    board().ansi_mode = true;
    com_use_charset(cp437);
    line->take_sent();
    start = m.now_ms();
    detect_ansi();
    EXPECT_EQ(line->take_sent(), probe + "\x1b[6n\r  \r");
    EXPECT_GT(m.now_ms() - start, 2000u);
    EXPECT_LT(m.now_ms() - start, 2500u);
    EXPECT_EQ(line->charset(), utf8);
}

// On a serial port a terminal that does not answer keeps code page 437.
TEST_F(CallerLineTest, ASerialTerminalThatDoesNotAnswerKeepsCp437) {
    line->set_dtr_hangs_up(false);
    m.set_env("CHARSET", "auto");
    board().ansi_mode = true;
    detect_ansi();
    EXPECT_EQ(line->charset(), cp437);
}

// The answer of a terminal that answers after the probe's wait is no key
// of the caller's: it is dropped where it comes, and what the caller types
// around it (an arrow key included) is kept in its order.
TEST_F(CallerLineTest, AReportThatComesAfterTheProbesWaitIsDropped) {
    board().ansi_mode = true;
    detect_ansi();
    line->send("\x1b[24;2R1\x1b[A2");
    std::string keys;
    while (key_waiting()) keys += char(read_key());
    EXPECT_EQ(keys, "1\x1b[A2");
    // Once one late answer came, a second is the caller's typing.
    line->send("\x1b[1;1R");
    keys.clear();
    while (key_waiting()) keys += char(read_key());
    EXPECT_EQ(keys, "\x1b[1;1R");
}

}  // namespace
