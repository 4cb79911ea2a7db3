// Carrier loss and hang-up on the sim line: when "Carrier Lost ..." is
// shown and drop_caller set, the carrier lost during output and during a
// key wait, the hang-up's timing by the two speed fields, and taking the
// modem off the hook against an echoing and a silent modem; a network line,
// which has no modem, neither waits for one nor sends it commands.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "board/records.h"
#include "serial/carrier.h"
#include "serial_fixture.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace {

using platform::sim::SimLine;

// How the carrier goes: the modem's DCD drops, the connection closes, the
// board sends its hang-up signal.
enum class Loss { dcd, closed, signal };

struct CarrierCase {
    const char* name;
    Loss loss;
    bool modem;          // a modem is behind the line (otherwise a network line)
    char run_mode;
    bool back_soon;      // the carrier returns within the second
    bool already_dropped;
    bool logged_off;     // orderly_logoff -85
    bool local;
    bool message;        // "Carrier Lost ..." shown and logged
    bool waits;          // the second's wait
    bool dropped;
};

class CheckCarrierTest : public SerialTest, public ::testing::WithParamInterface<CarrierCase> {};

TEST_P(CheckCarrierTest, MessageAndFlagByModeAndState) {
    const CarrierCase& c = GetParam();
    SimLine& line = open_line(2);
    start_state().run_mode = c.run_mode;
    carrier_state().drop_caller = c.already_dropped;
    if (c.logged_off) shutdown_state().orderly_logoff = -85;
    board().local_login = c.local;
    line.set_modem_line(c.modem);
    if (c.loss == Loss::dcd) line.set_dcd(false);
    if (c.loss == Loss::closed) line.hang_up();
    if (c.loss == Loss::signal) m.signal_hang_up();
    if (c.back_soon) m.at(500, [&] { line.set_dcd(true); });
    uint64_t start = m.now_ms();
    check_carrier();
    EXPECT_EQ(m.now_ms() - start >= 1000, c.waits);
    EXPECT_EQ(drop_caller(), c.dropped);
    EXPECT_EQ(local_text().find("Carrier Lost ...") != std::string::npos, c.message);
    EXPECT_EQ(caller_log().find("      Carrier Lost ...") != std::string::npos, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckCarrierTest,
    ::testing::Values(CarrierCase{"ModeDash", Loss::dcd, true, '-', false, false, false, false, true, true, true},
                      CarrierCase{"ModeN", Loss::dcd, true, 'N', false, false, false, false, true, true, true},
                      CarrierCase{"ModeR", Loss::dcd, true, 'R', false, false, false, false, false, true, true},
                      CarrierCase{"ShortDip", Loss::dcd, true, '-', true, false, false, false, false, true, true},
                      CarrierCase{"AlreadyDropped", Loss::dcd, true, '-', false, true, false, false, false, false, true},
                      CarrierCase{"LoggedOff", Loss::dcd, true, '-', false, false, true, false, false, false, true},
                      CarrierCase{"LocalCall", Loss::dcd, true, '-', false, false, false, true, false, false, false},
                      // A modem's caller who hangs up is still given the second.
                      CarrierCase{"ModemCallerHungUp", Loss::closed, true, '-', false, false, false, false, true, true,
                                  true},
                      // A closed connection and the board's signal are no dip.
                      CarrierCase{"NetworkConnectionClosed", Loss::closed, false, '-', false, false, false, false, true,
                                  false, true},
                      CarrierCase{"HangUpSignal", Loss::signal, true, '-', false, false, false, false, true, false,
                                  true},
                      CarrierCase{"HangUpSignalModeR", Loss::signal, false, 'R', false, false, false, false, false,
                                  false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialTest, CarrierLostDuringALongTextEndsTheCallAtTheNextLineEnd) {
    SimLine& line = open_line(2);
    start_state().run_mode = '-';
    show_plain("The first half of a long text ");
    line.hang_up();
    show_plain("and the rest of it, already on its way");
    EXPECT_FALSE(drop_caller());  // not noticed inside the text
    uint64_t start = m.now_ms();
    emit_newline();
    EXPECT_TRUE(drop_caller());
    EXPECT_GE(m.now_ms() - start, 1000u);
    EXPECT_NE(local_text().find("Carrier Lost ..."), std::string::npos);
}

TEST_F(SerialTest, CarrierLostDuringAKeyWaitGivesTheCarrierLostKey) {
    SimLine& line = open_line(2);
    start_state().run_mode = '-';
    board().config.idle_limit_minutes = 5;
    m.at(3000, [&] { line.hang_up(); });
    EXPECT_EQ(read_key(), carrier_lost_key);
    EXPECT_TRUE(drop_caller());
    EXPECT_LT(m.now_ms(), 10000u);  // the inactivity limit played no part
    EXPECT_NE(local_text().find("Carrier Lost ..."), std::string::npos);
    EXPECT_EQ(local_text().find("Keyboard Time Expired!"), std::string::npos);
}

// A board on Linux ends a door with SIGHUP or SIGTERM: that counts as
// carrier loss whatever NOCD says.
TEST_F(SerialTest, AHangUpSignalIsCarrierLoss) {
    open_line(2);
    m.set_env("NOCD", "ON");
    EXPECT_TRUE(carrier_present());
    m.signal_hang_up();
    EXPECT_FALSE(carrier_present());
    EXPECT_EQ(com_read(), carrier_lost_key);
    check_carrier();
    EXPECT_TRUE(drop_caller());
}

struct HangUpCase {
    const char* port_speed;
    const char* connect_speed;
    uint64_t wait_ms;  // from the second dot to DTR dropping
};

class HangUpTest : public SerialTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUpTest, WaitsByTheSpeedFieldsThenDropsDtr) {
    const HangUpCase& c = GetParam();
    std::memcpy(board().pcb.port_speed, c.port_speed, 5);
    std::memcpy(board().pcb.connect_speed, c.connect_speed, 5);
    SimLine& line = open_line(2);
    com_write("Goodbye!");
    uint64_t start = m.now_ms();
    hang_up();
    ASSERT_FALSE(line.dtr_changes().empty());
    auto [when, level] = line.dtr_changes().back();
    EXPECT_FALSE(level);
    EXPECT_GE(when - start, c.wait_ms);
    EXPECT_LT(when - start, c.wait_ms + 100);
    EXPECT_GE(m.now_ms() - when, 500u);
    EXPECT_EQ(line.sent(), "Goodbye!");
    EXPECT_NE(local_text().find("Drop Carrier ...."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Speeds, HangUpTest,
                         ::testing::Values(HangUpCase{"38400", "14400", 5000}, HangUpCase{"19200", "19200", 100}));

// A network line has no modem: DTR drops once the output is out, at any
// speeds, and there is nothing to take off the hook.
TEST_F(SerialTest, ANetworkLineHangsUpWithoutTheModemsWaitsOrCommands) {
    std::memcpy(board().pcb.port_speed, "38400", 5);
    std::memcpy(board().pcb.connect_speed, "14400", 5);
    savestr(board().config.offhook_command, "ATH1");
    SimLine& line = open_line(2);
    line.set_modem_line(false);
    com_write("Goodbye!");
    uint64_t start = m.now_ms();
    hang_up();
    ASSERT_FALSE(line.dtr_changes().empty());
    EXPECT_FALSE(line.dtr_changes().back().second);
    go_off_hook();
    EXPECT_LT(m.now_ms() - start, 50u);
    EXPECT_EQ(line.sent(), "Goodbye!");
    EXPECT_EQ(line.state().commands_heard, 0u);
    EXPECT_EQ(line.dtr_changes().size(), 2u);  // raised at the start, dropped once
    std::string local = local_text();
    EXPECT_NE(local.find("Drop Carrier ...."), std::string::npos);
    EXPECT_EQ(local.find("Going Off-Hook"), std::string::npos);
}

TEST_F(SerialTest, HangUpAfterTheCallerHungUpOnlySaysSo) {
    SimLine& line = open_line(2);
    line.hang_up();
    std::size_t changes = line.dtr_changes().size();
    hang_up();
    EXPECT_EQ(line.dtr_changes().size(), changes);
    std::string local = local_text();
    EXPECT_NE(local.find("Drop Carrier ."), std::string::npos);
    EXPECT_EQ(local.find("Drop Carrier .."), std::string::npos);
}

TEST_F(SerialTest, OffHookAgainstAnEchoingModemTakesOneAttempt) {
    savestr(board().config.offhook_command, "ATH1");
    SimLine& line = open_line(2);
    hang_up();
    go_off_hook();
    EXPECT_EQ(line.state().commands_heard, 1u);
    EXPECT_EQ(carrier_state().modem_reply, "OK");
    EXPECT_NE(local_text().find("Going Off-Hook ... ATH1 OK"), std::string::npos);
}

// A reply of nothing at all ("?") ends the attempts; only a modem that keeps
// answering something other than "OK" gets all six.
TEST_F(SerialTest, OffHookAgainstASilentModemStopsAtTheFirstSilence) {
    savestr(board().config.offhook_command, "ATH1");
    SimLine& line = open_line(2);
    line.set_modem(false, false);
    hang_up();
    go_off_hook();
    EXPECT_EQ(line.state().commands_heard, 1u);
    EXPECT_EQ(carrier_state().modem_reply, "?");
}

TEST_F(SerialTest, OffHookAgainstAModemThatNeverSaysOkGivesUpAfterSixAttempts) {
    savestr(board().config.offhook_command, "ATH1");
    SimLine& line = open_line(2);
    line.set_modem(true, true, "ERROR");
    hang_up();
    go_off_hook();
    EXPECT_EQ(line.state().commands_heard, 6u);
    EXPECT_EQ(carrier_state().modem_reply, "ERROR");
}

TEST_F(SerialTest, ModemReplyIsALineOrWhatCameWithAQuestionMark) {
    SimLine& line = open_line(2);
    line.send("\r\nCONNECT 2400\r\n");
    read_modem_reply();
    EXPECT_EQ(carrier_state().modem_reply, "CONNECT 2400");
    line.send("N");  // a lone character before LF is no reply
    line.send("\n");
    line.send("BUS");
    uint64_t start = m.now_ms();
    read_modem_reply();
    EXPECT_EQ(carrier_state().modem_reply, "NBUS?");
    EXPECT_GE(m.now_ms() - start, 1000u);
    EXPECT_LE(m.now_ms() - start, 2000u);
}

}  // namespace
