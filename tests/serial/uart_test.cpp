// The door's own UART driver against the emulated 16550 and 8259: port
// selection, taking the port over and giving it back, the receive rules of
// the interrupt handler (line errors, XOFF, Ctrl-K, 227, the full ring),
// the transmit side with its waits, and the CTS watch.
#include <gtest/gtest.h>

#include <string>

#include "serial/carrier.h"
#include "serial/uart.h"
#include "serial_fixture.h"
#include "terminal/output.h"

namespace {

using platform::sim::SimLine;

struct PortCase {
    uint16_t port;
    const char* combase;  // nullptr: not set
    const char* comirq;
    uint16_t com_port;    // after select_port
    uint16_t base;
    uint16_t irq;
    uint8_t vector;
    uint8_t mask_bit;
};

class SelectPortTest : public SerialTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(SelectPortTest, DerivesBaseIrqVectorAndMaskFromEnvironmentOrTable) {
    const PortCase& c = GetParam();
    if (c.combase) m.set_env("COMBASE", c.combase);
    if (c.comirq) m.set_env("COMIRQ", c.comirq);
    caller(c.port);
    serial().com_port = c.port;
    select_port();
    EXPECT_EQ(serial().com_port, c.com_port);
    if (c.com_port == 0) return;
    EXPECT_EQ(serial().uart_base, c.base);
    EXPECT_EQ(serial().uart_irq, c.irq);
    EXPECT_EQ(serial().vector, c.vector);
    EXPECT_EQ(serial().mask_bit, c.mask_bit);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, SelectPortTest,
    ::testing::Values(PortCase{2, nullptr, nullptr, 2, 0x2F8, 3, 0x0B, 0x08},
                      PortCase{1, nullptr, nullptr, 1, 0x3F8, 4, 0x0C, 0x10},
                      PortCase{7, nullptr, nullptr, 7, 0x2E8, 5, 0x0D, 0x20},
                      PortCase{5, "1016", "4", 5, 0x3F8, 4, 0x0C, 0x10},
                      PortCase{1, "3F8", nullptr, 1, 38, 4, 0x0C, 0x10},  // hex is not understood: the digits 3 and 8
                      PortCase{5, nullptr, nullptr, 0, 0, 0, 0, 0},       // no default address: no line
                      PortCase{6, "1016", nullptr, 0, 0, 0, 0, 0},        // an address but no interrupt line
                      PortCase{1, nullptr, "9", 0, 0, 0, 0, 0}));         // the second 8259 is not driven

TEST_F(SerialTest, OpenTakesThePortOverAndCloseGivesItBackAsFound) {
    SimLine& line = caller(2);
    platform::Hardware& pc = hw->hardware();
    pc.port_out(0x2F8 + 3, 0x1B);  // as the board left it: 8 data bits, even parity
    pc.port_out(0x21, 0xB8);
    serial().com_port = 2;
    com_open();

    EXPECT_EQ(hw->vector(0x0B), &uart_isr);
    EXPECT_EQ(hw->pic_mask(), 0xB0);  // IRQ 3 unmasked, nothing else touched
    platform::Uart16550& uart = hw->uart(2);
    EXPECT_EQ(uart.interrupt_enable(), 0x03);
    EXPECT_EQ(uart.modem_control() & 0x0B, 0x0B);  // DTR, RTS, OUT2
    EXPECT_TRUE(uart.fifo_enabled());
    EXPECT_EQ(uart.trigger_level(), 4);
    EXPECT_EQ(uart.line_control(), 0x1B);
    EXPECT_TRUE(line.dtr());

    line.send("hi");
    EXPECT_TRUE(com_available());
    EXPECT_EQ(com_read(), 'h');
    EXPECT_EQ(com_read(), 'i');

    pc.port_out(0x21, 0xB0 | 0x01);  // someone masks IRQ 0 meanwhile
    com_close();
    EXPECT_EQ(hw->vector(0x0B), nullptr);
    EXPECT_EQ(hw->pic_mask(), 0xB9);  // IRQ 3 masked again, the newer bit kept
    EXPECT_EQ(uart.interrupt_enable(), 0x00);
    EXPECT_EQ(uart.modem_control(), 0x03);  // DTR and RTS stay up; OUT2 as found
    EXPECT_FALSE(uart.fifo_enabled());
    EXPECT_EQ(serial().uart_base, 0xFFFF);
    EXPECT_EQ(serial().uart_irq, 0xFFFF);
    EXPECT_FALSE(serial().handler_saved);
}

TEST_F(SerialTest, PortFiveWithCombaseAndComirqReceivesThroughVectorTwelve) {
    m.set_env("COMBASE", "1016");
    m.set_env("COMIRQ", "4");
    SimLine& line = open_line(5);
    EXPECT_EQ(hw->vector(0x0C), &uart_isr);
    EXPECT_EQ(hw->pic_mask() & 0x10, 0);
    line.send("Q");
    EXPECT_EQ(com_read(), 'Q');
    com_write("ok");
    EXPECT_EQ(line.sent(), "ok");
}

TEST_F(SerialTest, No16550InAnyCaseLeavesTheFifoControlAlone) {
    for (const char* value : {"on", "ON", "oN"}) {
        SCOPED_TRACE(value);
        hw.reset();
        reset_serial();
        m.set_env("NO16550", value);
        open_line(2);
        com_close();
        EXPECT_EQ(hw->uart(2).fcr_writes(), 0);
    }
    hw.reset();
    reset_serial();
    m.set_env("NO16550", "OFF");
    open_line(2);
    com_close();
    EXPECT_EQ(hw->uart(2).fcr_writes(), 2);
}

TEST_F(SerialTest, ReceivedBytesFollowTheHandlersRules) {
    SimLine& line = open_line(2);
    line.send("a");
    line.send_with_errors('p', platform::line_parity);
    line.send_with_errors('f', platform::line_framing);
    line.send_with_errors('o', platform::line_overrun);
    line.send_break();
    line.send("\xE3");  // 227, the carrier-lost key
    line.send("b\xC1");
    std::string got;
    while (com_available()) got += char(com_read());
    EXPECT_EQ(got, "ab\xC1");

    serial().seven_bit = true;
    line.send("\xC1");
    EXPECT_EQ(com_read(), 0x41);
}

TEST_F(SerialTest, AFullReceiveRingDropsWhatDoesNotFit) {
    SimLine& line = open_line(2);
    std::string many;
    for (int i = 0; i < 3005; ++i) many += char('A' + i % 26);
    line.send(many);
    EXPECT_EQ(serial().rx.count, 3000);
    std::string got;
    while (com_available()) got += char(com_read());
    EXPECT_EQ(got, many.substr(0, 3000));
    // The ring wraps from slot 3000 back to slot 1.
    line.send("xyz");
    EXPECT_EQ(serial().rx.head, 4);
    EXPECT_EQ(char(com_read()), 'x');
}

TEST_F(SerialTest, TextsQueuedAcrossTheTransmitRingsEndKeepTheirOrder) {
    SimLine& line = open_line(2);
    std::string all;
    auto queue = [&](int size, char first) {
        std::string text;
        for (int i = 0; i < size; ++i) text += char(first + i % 23);
        com_write(text);
        all += text;
    };
    line.hold_output(true);
    for (int i = 0; i < 11; ++i) queue(250, char('A' + i));
    line.hold_output(false);
    com_wait_sent();
    EXPECT_GT(serial().tx.head, 2700);
    // The next texts go on past slot 3000, from slot 1 on.
    line.hold_output(true);
    queue(255, 'a');
    queue(255, '0');
    EXPECT_LT(serial().tx.head, 300);
    line.hold_output(false);
    com_wait_sent();
    EXPECT_EQ(line.sent(), all);
}

TEST_F(SerialTest, XoffHoldsOutputUntilTheNextByteWhichIsDiscarded) {
    SimLine& line = open_line(2);
    line.hold_output(true);  // a slow line: the UART's FIFO fills, the rest waits in the ring
    std::string text(200, '.');
    for (int i = 0; i < 200; ++i) text[size_t(i)] = char('0' + i % 10);
    com_write(text);
    line.send("\x13");  // Ctrl-S
    line.hold_output(false);
    std::string before = line.take_sent();
    EXPECT_LE(before.size(), 16u);  // only what the UART already held went on
    EXPECT_EQ(before, text.substr(0, before.size()));
    m.advance(5000);
    EXPECT_EQ(line.sent(), "");
    line.send("x");
    EXPECT_EQ(before + line.sent(), text);
    EXPECT_FALSE(com_available());  // the byte that restarted the output is gone
}

TEST_F(SerialTest, CtrlSIsAnOrdinaryKeyWhileTheDoorWaitsForOne) {
    SimLine& line = open_line(2);
    set_output_flow(false);
    line.send("\x13");
    ASSERT_TRUE(com_available());
    EXPECT_EQ(com_read(), 0x13);
    EXPECT_FALSE(serial().tx_held);
}

TEST_F(SerialTest, CtrlKInTheMiddleOfALongTextThrowsBothRingsAway) {
    SimLine& line = open_line(2);
    line.hold_output(true);
    line.send("typed");
    std::string chunk(250, '#');
    for (int i = 0; i < 8; ++i) com_write(chunk);
    ASSERT_GT(serial().tx.count, 1900);
    line.send("\x0B");
    EXPECT_EQ(serial().tx.count, 0);
    EXPECT_EQ(serial().rx.count, 0);
    line.hold_output(false);
    EXPECT_LE(line.sent().size(), 16u);  // only what the UART already held
    EXPECT_FALSE(com_available());
    // The rest of the abort is the main program's, at its next look: the
    // next text shows the "^K" line instead.
    line.take_sent();
    emit_raw("next");
    EXPECT_EQ(line.sent(), "^K\r\nnext");
    EXPECT_GE(output().line_count, 2000);
}

TEST_F(SerialTest, WritingMoreThanTheRingHoldsWaitsForRoomAndLosesNothing) {
    SimLine& line = open_line(2);
    line.hold_output(true);
    std::string all;
    m.at(3000, [&] { line.hold_output(false); });
    for (int i = 0; i < 20; ++i) {
        std::string chunk(250, char('a' + i));
        all += chunk;
        com_write(chunk);
    }
    EXPECT_GE(m.now_ms(), 3000u);
    com_wait_sent();
    EXPECT_EQ(line.sent(), all);
}

TEST_F(SerialTest, ReadReturnsCarrierLostWhenDcdDropsWhileWaiting) {
    SimLine& line = open_line(2);
    m.at(2000, [&] { line.set_dcd(false); });
    EXPECT_EQ(com_read(), 227);
    EXPECT_GE(m.now_ms(), 2000u);
}

TEST_F(SerialTest, InterruptsNestThePushfCliPopfWay) {
    SimLine& line = open_line(2);
    uint16_t outer = disable_interrupts();
    uint16_t inner = disable_interrupts();
    EXPECT_NE(outer & platform::interrupt_flag, 0);
    EXPECT_EQ(inner & platform::interrupt_flag, 0);
    line.send("z");
    restore_interrupts(inner);
    EXPECT_EQ(serial().rx.count, 0);  // still disabled: the handler has not run
    restore_interrupts(outer);
    EXPECT_EQ(serial().rx.count, 1);
}

TEST_F(SerialTest, CtsLowShowsFlowAndCtsBackRemovesIt) {
    SimLine& line = open_line(2);
    line.set_cts(false);
    com_write("abc");
    std::string during;
    m.at(3000, [&] {
        during = local_text();
        line.set_cts(true);
    });
    com_wait_sent();
    EXPECT_NE(during.find("[FLOW]"), std::string::npos);
    EXPECT_EQ(local_text().find("[FLOW]"), std::string::npos);
    EXPECT_EQ(line.sent(), "abc");
    EXPECT_FALSE(drop_caller());
}

TEST_F(SerialTest, CtsLowForTwentySecondsDropsTheCall) {
    SimLine& line = open_line(2);
    line.set_dtr_hangs_up(false);
    line.set_cts(false);
    int bells = m.bells();
    uint64_t start = m.now_ms();
    com_write("abc");
    com_wait_sent();
    EXPECT_GE(m.now_ms() - start, 20000u);
    EXPECT_LT(m.now_ms() - start, 22000u);
    EXPECT_NE(local_text().find("[CTS LOCKUP!]"), std::string::npos);
    EXPECT_EQ(m.bells() - bells, 5);
    EXPECT_TRUE(drop_caller());
    EXPECT_TRUE(serial().cts_ignored);
    EXPECT_FALSE(line.dtr());
    EXPECT_NE(caller_log().find("      CTS LOCKUP!"), std::string::npos);
    EXPECT_EQ(line.sent(), "abc");  // CTS no longer consulted: the rest drains
}

TEST_F(SerialTest, AnXoffThatNeverEndsGivesWayToCarrierLossOrTheTimeLimit) {
    SimLine& line = open_line(2);
    line.send("\x13");
    com_write("never seen");
    m.at(60000, [&] { line.hang_up(); });
    com_wait_sent();
    EXPECT_GE(m.now_ms(), 60000u);
    EXPECT_EQ(serial().tx.count, 0);
    EXPECT_EQ(line.sent(), "");  // nobody to send it to

    // A caller whose time is up gets the rest of the output.
    hw.reset();
    reset_serial();
    SimLine& second = open_line(2);
    board().pcb.time_allowed = 2;
    second.send("\x13");
    com_write("late text");
    com_wait_sent();
    EXPECT_EQ(second.sent(), "late text");
    EXPECT_LT(m.now_ms(), uint64_t(4 * 60000));
}

// A caller who takes no more output (the line holds it): while the call
// goes on the wait lasts as long as the line holds; once the call is
// ending, two seconds without a byte going throw the output away.
TEST_F(SerialTest, OutputNobodyTakesIsThrownAwayOnceTheCallIsEnding) {
    SimLine& line = open_line(2);
    line.hold_output(true);
    com_write(std::string(100, 'x'));
    m.at(10000, [&] { line.hold_output(false); });
    uint64_t start = m.now_ms();
    com_wait_sent();
    EXPECT_GE(m.now_ms() - start, 10000u);
    EXPECT_EQ(line.sent(), std::string(100, 'x'));

    line.hold_output(true);
    carrier_state().drop_caller = true;
    com_write(std::string(100, 'y'));
    start = m.now_ms();
    com_wait_sent();
    EXPECT_GE(m.now_ms() - start, 2000u);
    EXPECT_LT(m.now_ms() - start, 2100u);
    EXPECT_EQ(serial().tx.count, 0);
}

// A caller who takes no more output (the line holds it, or an XOFF that
// never ends) cannot hold the door where the call is over: the final drain
// of closing the line, and any drain once the caller's time is used up,
// give the output up after two seconds without a byte going out.
TEST_F(SerialTest, OutputNobodyTakesCannotHoldTheLineClosingOrATimeUpCall) {
    struct Case {
        const char* name;
        bool xoff;       // else the line holds the output
        bool time_up;    // a drain during the call with the time used up, else closing the line
    };
    for (const Case& c : {Case{"held line, closing", false, false}, Case{"XOFF, closing", true, false},
                          Case{"held line, time up", false, true}}) {
        SCOPED_TRACE(c.name);
        hw.reset();
        reset_serial();
        reset_carrier_state();
        board().pcb.time_allowed = c.time_up ? 0 : 60;
        SimLine& line = open_line(2);
        if (c.xoff) {
            com_write("");
            line.send("\x13");
        } else {
            line.hold_output(true);
        }
        com_write(std::string(300, 'z'));
        ASSERT_GT(serial().tx.count, 0);
        uint64_t start = m.now_ms();
        if (c.time_up)
            com_wait_sent();
        else
            com_close();
        EXPECT_GE(m.now_ms() - start, 2000u);
        EXPECT_LT(m.now_ms() - start, 2100u);
        EXPECT_EQ(serial().tx.count, 0);
        EXPECT_LE(line.sent().size(), 16u);  // what the UART already held
        EXPECT_FALSE(drop_caller());
    }
}

// The transmit interrupt fills the UART's FIFO, 16 bytes at a time; a UART
// whose FIFO is left off (NO16550 on a chip that has it off) takes one.
TEST_F(SerialTest, TheTransmitInterruptFillsTheFifo) {
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO on" : "NO16550");
        hw.reset();
        reset_serial();
        if (fifo)
            m.unset_env("NO16550");
        else
            m.set_env("NO16550", "ON");
        SimLine& line = open_line(2);
        line.hold_output(true);
        com_write(std::string(40, 'f'));
        EXPECT_EQ(serial().tx.count, fifo ? 24 : 39);
        line.hold_output(false);
        EXPECT_EQ(line.sent(), std::string(40, 'f'));
    }
}

TEST_F(SerialTest, WithoutAPortEveryOperationIsANoOp) {
    board().local_login = true;
    serial().com_port = 2;
    com_open();
    EXPECT_EQ(serial().com_port, 0);
    com_write("nothing");
    EXPECT_FALSE(com_available());
    EXPECT_EQ(com_read(), 0);
    com_wait_sent();
    uart_wait_room();
    EXPECT_TRUE(carrier_present());
    dtr_low();
    com_close();
    m.set_env("NOCD", "x");
    EXPECT_TRUE(carrier_present());
}

}  // namespace
