// The FOSSIL driver interface against the emulated driver on INT 14h:
// which initialise and release pair is used, reads with and without
// function 20h, bytes passed on unchanged, the flow mask, and the waits for
// the driver's output buffer.
#include <gtest/gtest.h>
#include <string>

#include "serial/fossil.h"
#include "serial_fixture.h"
#include "support/exit_code.h"
#include "terminal/output.h"

namespace {

using platform::sim::SimLine;

// Runs the door's com_ calls with use_fossil on, so they reach the emulated INT 14h driver instead
// of the UART. The tests share one pattern: caller() creates hw, driver options are changed on
// hw->fossil(), and only then does open_line() or com_open() initialise the driver. The base SetUp
// has to run first, because it turns use_fossil off.
class FossilTest : public SerialTest {
protected:
    void SetUp() override {
        SerialTest::SetUp();
        start_state().use_fossil = true;
    }
};

TEST_F(FossilTest, DriverWithBothInitialisesIsReleasedWith1D) {
    SimLine& line = open_line(2);
    EXPECT_TRUE(serial().fossil_open_flag);
    EXPECT_EQ(serial().fossil_release_function, 0x1D);
    EXPECT_TRUE(hw->fossil_driver(2).active());
    EXPECT_TRUE(line.dtr());
    com_close();
    EXPECT_FALSE(hw->fossil_driver(2).active());
    EXPECT_FALSE(serial().fossil_open_flag);
}

TEST_F(FossilTest, StandardOnlyDriverAnswers04AndIsReleasedWith05) {
    caller(2);
    // Set between caller(), which creates hw, and com_open(), which settles the release function:
    // 05h here, where a driver with both initialises gives 1Dh.
    hw->fossil().has_extended_init = false;
    serial().com_port = 2;
    com_open();
    EXPECT_EQ(serial().fossil_release_function, 0x05);
    ASSERT_TRUE(hw->fossil_driver(2).active());
    com_close();
    EXPECT_FALSE(hw->fossil_driver(2).active());  // 1Dh would not have released it
}

TEST_F(FossilTest, NoDriverIsAFatalErrorNamingThePort) {
    for (bool by_setting : {false, true}) {
        SCOPED_TRACE(by_setting ? "NOFOSSIL=ON" : "absent");
        reset_program_state();
        SetUp();
        // Makes caller(3) build new sim hardware, so a driver setting changed in one pass does not
        // reach the next.
        hw.reset();
        caller(3);
        if (by_setting)
            m.set_env("NOFOSSIL", "ON");
        else
            hw->fossil().present = false;
        serial().com_port = 3;
        // com_open() does not return here: it ends the program with code 99, which exit_code_of
        // hands back so that the screen can still be examined.
        EXPECT_EQ(test_support::exit_code_of([] { com_open(); }), 99);
        EXPECT_NE(local_text().find("FOSSIL driver not present! COM channel: 3"), std::string::npos);
        m.unset_env("NOFOSSIL");
    }
}

TEST_F(FossilTest, BytesArriveWithAndWithoutFunction20) {
    for (bool peek : {true, false}) {
        SCOPED_TRACE(peek ? "with 20h" : "without 20h");
        hw.reset();
        // No com_close() ends a pass, so the door's serial state would otherwise still describe
        // the previous line.
        reset_serial();
        caller(2);
        hw->fossil().has_peek_read = peek;
        SimLine& line = open_line(2);
        line.send("AB");
        std::string got;
        while (com_available()) got += char(com_read());
        EXPECT_EQ(got, "AB");
    }
}

TEST_F(FossilTest, ReceivedBytesPassUnchanged) {
    SimLine& line = open_line(2);
    serial().seven_bit = true;
    set_output_flow(false);  // as while the door waits for a key
    // Each byte is one the UART handler can treat specially: C1h would lose its top bit under
    // seven_bit and become 41h, 0Bh is Ctrl-K, 13h is Ctrl-S and E3h is 227, the carrier-lost key.
    line.send("\xC1\x0B\x13\xE3");
    std::string got;
    while (com_available()) got += char(com_read());
    EXPECT_EQ(got, "\xC1\x0B\x13\xE3");
    EXPECT_NE(output().line_count, 9000);  // Ctrl-K is not acted on here
}

TEST_F(FossilTest, FlowMaskFollowsOutputAndIsSentOnlyOnChange) {
    SimLine& line = open_line(2);
    EXPECT_EQ(hw->fossil_driver(2).flow_mask(), 0xEB);
    set_output_flow(false);
    // Bit 0 lets the caller's XOFF stop the driver's output: set in EBh, clear in F2h. Bit 1, for
    // CTS, is set in both.
    EXPECT_EQ(hw->fossil_driver(2).flow_mask(), 0xF2);
    EXPECT_EQ(serial().xoff_char, 0xFE);
    com_write("x");
    // The write alone brings the output mask back; no set_output_flow(true) is needed.
    EXPECT_EQ(hw->fossil_driver(2).flow_mask(), 0xEB);
    EXPECT_EQ(line.sent(), "x");
}

TEST_F(FossilTest, DtrThroughFunction06) {
    SimLine& line = open_line(2);
    // Keeps the call up while DTR is low, so only the signal level is tested.
    line.set_dtr_hangs_up(false);
    dtr_low();
    EXPECT_FALSE(line.dtr());
    dtr_high();
    EXPECT_TRUE(line.dtr());
}

TEST_F(FossilTest, WaitSentWaitsForTheDriversBufferOrTheCarrier) {
    struct Case {
        bool one_less;  // the driver reports one byte less free than it has
        bool hang_up;   // the caller goes instead of the output draining
    };
    for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "one_less=" << c.one_less << " hang_up=" << c.hang_up);
        hw.reset();
        reset_serial();
        caller(2);
        // With this set, an empty buffer still looks as if one byte were pending;
        // pending_correction ends up as 1 to allow for it.
        hw->fossil().output_free_one_less = c.one_less;
        SimLine& line = open_line(2);
        line.hold_output(true);
        uint64_t start = m.now_ms();
        com_write("0123456789");
        EXPECT_EQ(hw->fossil_driver(2).output_pending(), 10u);
        // The 2000 ms count from this call, as the clock runs on from one pass to the next.
        m.at(2000, [&] {
            if (c.hang_up)
                line.hang_up();
            else
                line.hold_output(false);
        });
        com_wait_sent();
        EXPECT_GE(m.now_ms() - start, 2000u);
        EXPECT_LT(m.now_ms() - start, 2500u);
        EXPECT_EQ(line.sent(), c.hang_up ? "" : "0123456789");
        // Once the door has seen the empty buffer, the next wait ends at once.
        if (!c.hang_up) {
            start = m.now_ms();
            com_wait_sent();
            EXPECT_EQ(m.now_ms(), start);
            EXPECT_EQ(serial().pending_correction, c.one_less ? 1 : 0);
        }
    }
}

TEST_F(FossilTest, AWriteTheDriverNeverTakesEndsWhenTheCallerGoes) {
    caller(2);
    // 100 bytes cannot fit in 16 while the line holds its output, so com_write() itself has to
    // wait, and the hang-up at 5000 ms is what ends it.
    hw->fossil().output_size = 16;
    SimLine& line = open_line(2);
    line.hold_output(true);
    m.at(5000, [&] { line.hang_up(); });
    com_write(std::string(100, '*'));
    EXPECT_GE(m.now_ms(), 5000u);
    EXPECT_LT(m.now_ms(), 5500u);
    EXPECT_EQ(line.sent(), "");
}

TEST_F(FossilTest, ReadReturnsCarrierLostWhenTheCarrierGoes) {
    SimLine& line = open_line(2);
    m.at(1500, [&] { line.hang_up(); });
    EXPECT_EQ(com_read(), 227);
    EXPECT_FALSE(carrier_present());
    // With NOCD set the carrier counts as present even though this line has hung up.
    m.set_env("NOCD", "1");
    EXPECT_TRUE(carrier_present());
}

}  // namespace
