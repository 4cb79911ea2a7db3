// The emulated PC serial hardware at register level: the 16550's interrupt
// identification and its priorities, line and modem status with their
// clear-on-read bits, the FIFO trigger, back-pressure, the divisor latch,
// and the 8259's gating of interrupts by OUT2, the mask and the
// processor's interrupt flag, its priorities between two lines and a line
// that two UARTs share.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/sim.h"
#include "platform/sim_line.h"

namespace {

using platform::sim::Machine;
using platform::sim::SimLine;
using platform::sim::SimSerial;

constexpr uint16_t base = 0x3F8;  // COM1
constexpr uint16_t rbr = base, ier = base + 1, iir = base + 2, lcr = base + 3, mcr = base + 4, lsr = base + 5,
                   msr = base + 6;

int g_interrupts = 0;
uint8_t g_last_iir = 0;

// A handler that only counts, notes the cause and ends the interrupt,
// leaving the UART's cause standing.
void counting_handler() {
    ++g_interrupts;
    g_last_iir = platform::hardware().port_in(iir);
    platform::hardware().port_out(0x20, 0x20);
}

class HardwareTest : public ::testing::Test {
protected:
    Machine m;
    SimSerial serial{m};
    SimLine& line = serial.line(1);
    platform::Hardware& pc = serial.hardware();

    void SetUp() override {
        g_interrupts = 0;
        g_last_iir = 0;
    }
    uint8_t in(uint16_t port) { return pc.port_in(port); }
    void out(uint16_t port, uint8_t v) { pc.port_out(port, v); }
};

TEST_F(HardwareTest, InterruptIdentificationFollowsThePriorities) {
    out(ier, 0x0F);  // every cause enabled
    EXPECT_EQ(in(iir), 0x02);  // the holding register is empty
    EXPECT_EQ(in(iir), 0x01);  // reading the identification cleared that cause
    line.set_cts(false);
    EXPECT_EQ(in(iir), 0x00);  // modem status
    line.send("a");
    EXPECT_EQ(in(iir), 0x04);  // received data comes before modem status
    line.send_with_errors('b', platform::line_parity);
    EXPECT_EQ(in(rbr), 'a');
    EXPECT_EQ(in(iir), 0x06);  // the line error of the byte now at the front
    EXPECT_EQ(in(lsr) & 0x1F, 0x05);  // data ready and parity error
    EXPECT_EQ(in(iir), 0x04);  // the error was cleared by reading the status
    EXPECT_EQ(in(rbr), 'b');
    EXPECT_EQ(in(msr) & 0x01, 0x01);  // delta CTS
    EXPECT_EQ(in(iir), 0x01);  // nothing left
    out(ier, 0x00);
    out(ier, 0x02);  // enabling the empty interrupt with the register empty raises it
    EXPECT_EQ(in(iir), 0x02);
}

TEST_F(HardwareTest, ModemStatusDeltasAreSetByChangesAndClearedByReading) {
    EXPECT_EQ(in(msr), 0xB0);  // DCD, DSR, CTS up; no deltas
    line.set_dcd(false);
    line.set_ri(true);
    EXPECT_EQ(in(msr), 0x08 | 0x40 | 0x30);  // delta DCD; RI rising sets no delta
    line.set_ri(false);
    EXPECT_EQ(in(msr), 0x04 | 0x30);  // RI's trailing edge
    EXPECT_EQ(in(msr), 0x30);
}

TEST_F(HardwareTest, FifoTriggerLevelAndCharacterTimeOut) {
    out(0x3FA, 0x81);  // FIFOs on, receive trigger 8
    out(ier, 0x01);
    line.send("abc");
    EXPECT_EQ(in(iir), 0xCC);  // fewer than 8 waiting and no more coming: time-out
    line.send("defgh");
    EXPECT_EQ(in(iir), 0xC4);
    out(0x3FA, 0x00);  // FIFOs off: one byte at a time, no FIFO bits
    EXPECT_EQ(in(iir) & 0xC0, 0);
    std::string got;
    while (in(lsr) & 0x01) got += char(in(rbr));
    EXPECT_EQ(got, "");  // switching the FIFOs off emptied them
    line.send("xy");
    while (in(lsr) & 0x01) got += char(in(rbr));
    EXPECT_EQ(got, "xy");
}

TEST_F(HardwareTest, AHeldLineKeepsTheTransmitterFullWithoutLosingBytes) {
    out(0x3FA, 0x01);
    line.hold_output(true);
    for (char c : std::string("0123456789ABCDEFG")) out(rbr, uint8_t(c));  // 17 into a 16-byte FIFO
    EXPECT_EQ(in(lsr) & 0x60, 0);
    line.hold_output(false);
    EXPECT_EQ(in(lsr) & 0x60, 0x60);
    EXPECT_EQ(line.sent(), "0123456789ABCDEF");  // the 17th found the FIFO full, as a real one would
}

TEST_F(HardwareTest, DivisorLatchIsReachedOnlyWithDlab) {
    out(ier, 0x03);
    out(lcr, 0x83);
    out(rbr, 0x30);
    out(ier, 0x00);
    EXPECT_EQ(in(rbr), 0x30);
    out(lcr, 0x03);
    EXPECT_EQ(in(ier), 0x03);
    EXPECT_EQ(line.sent(), "");
}

TEST_F(HardwareTest, InterruptsReachTheVectorOnlyWithOut2UnmaskedAndEnabled) {
    pc.set_vector(0x0C, counting_handler);
    out(ier, 0x01);
    out(0x21, 0xB8);  // IRQ 4 masked
    out(mcr, 0x08);
    line.send("1");
    EXPECT_EQ(g_interrupts, 0);
    out(mcr, 0x00);
    out(0x21, 0xA8);  // unmasked, but OUT2 off
    EXPECT_EQ(g_interrupts, 0);
    uint16_t flags = pc.disable();
    out(mcr, 0x08);
    EXPECT_EQ(g_interrupts, 0);  // interrupts disabled
    pc.restore(flags);
    EXPECT_EQ(g_interrupts, 1);
    EXPECT_EQ(g_last_iir, 0x04);
    // The handler ended the interrupt but left the byte: the line stays up,
    // and the 8259 sees no new edge until it has fallen and risen again.
    line.send("2");
    EXPECT_EQ(g_interrupts, 1);
    in(rbr);  // the next byte takes the place of the one read: a new edge
    EXPECT_EQ(g_interrupts, 2);
}

TEST_F(HardwareTest, WithoutEndOfInterruptTheLevelStaysInService) {
    static int calls = 0;
    calls = 0;
    pc.set_vector(0x0C, [] {
        ++calls;
        platform::hardware().port_in(rbr);  // serves the byte, forgets the 8259
    });
    out(ier, 0x01);
    out(mcr, 0x08);
    out(0x21, 0xA8);
    line.send("1");
    line.send("2");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(serial.pic_in_service(), 0x10);
    out(0x20, 0x20);  // non-specific end of interrupt
    EXPECT_EQ(calls, 2);
}

// COM2 on IRQ 3 and COM1 on IRQ 4: requests that come together are taken
// by priority, and a level in service holds the lower one back until its
// end of interrupt.
TEST_F(HardwareTest, TheHigherPriorityLineGoesFirstAndALevelInServiceHoldsTheLowerBack) {
    static std::string order;
    order.clear();
    SimLine& com2 = serial.line(2);
    const uint16_t com2_base = 0x2F8;
    pc.set_vector(0x0B, [] {
        order += '3';
        platform::hardware().port_in(0x2F8);
        platform::hardware().port_out(0x20, 0x20);
    });
    pc.set_vector(0x0C, [] {
        order += '4';
        platform::hardware().port_in(0x3F8);
        platform::hardware().port_out(0x20, 0x20);
    });
    for (uint16_t b : {base, com2_base}) {
        out(uint16_t(b + 1), 0x01);
        out(uint16_t(b + 4), 0x08);
    }
    out(0x21, 0xA0);  // IRQ 3 and IRQ 4 unmasked
    uint16_t flags = pc.disable();
    line.send("a");
    com2.send("b");
    EXPECT_EQ(order, "");
    pc.restore(flags);
    EXPECT_EQ(order, "34");

    // IRQ 3's handler now leaves its level in service.
    pc.set_vector(0x0B, [] {
        order += '3';
        platform::hardware().port_in(0x2F8);
    });
    order.clear();
    com2.send("c");
    EXPECT_EQ(order, "3");
    line.send("d");
    EXPECT_EQ(order, "3");  // IRQ 4 waits behind level 3
    EXPECT_EQ(serial.pic_in_service(), 0x08);
    out(0x20, 0x20);
    EXPECT_EQ(order, "34");
    EXPECT_EQ(serial.pic_in_service(), 0x00);
}

// COM1 and COM3 both on IRQ 4: the line is up while either UART asks, so
// serving one while the other still asks gives no new request; once both
// are served the line falls, and the next byte raises it again.
TEST_F(HardwareTest, ALineTwoUartsShareStaysUpWhileEitherAsks) {
    static int calls = 0;
    calls = 0;
    SimLine& com3 = serial.line(3);
    const uint16_t com3_base = 0x3E8;
    pc.set_vector(0x0C, [] {
        ++calls;
        platform::hardware().port_out(0x20, 0x20);  // serves no UART
    });
    for (uint16_t b : {base, com3_base}) {
        out(uint16_t(b + 1), 0x01);
        out(uint16_t(b + 4), 0x08);
    }
    out(0x21, 0xA8);  // IRQ 4 unmasked
    line.send("a");
    EXPECT_EQ(calls, 1);
    com3.send("b");
    EXPECT_EQ(calls, 1);  // the line was up already
    in(rbr);
    EXPECT_EQ(calls, 1);  // COM3 still holds it up
    in(com3_base);
    EXPECT_EQ(calls, 1);  // now it has fallen
    com3.send("c");
    EXPECT_EQ(calls, 2);
}

// A string output to the data register leaves the UART and its line as the
// same bytes written one at a time do, whatever stands in the way: a byte
// from the caller waiting to come in, a held line, a FIFO that still holds
// bytes, more bytes than the FIFO takes, the divisor latch, a modem in
// command state.
TEST(HardwareStringOutput, LeavesTheUartAsSingleBytesWould) {
    struct Case {
        const char* what;
        std::function<void(SimLine&, platform::Hardware&)> before;
        std::string bytes;
    };
    const Case cases[] = {
        {"a free line", [](SimLine&, platform::Hardware&) {}, "0123456789ABCDEF"},
        {"a byte from the caller waiting", [](SimLine& l, platform::Hardware&) { l.send("k"); }, "hello"},
        {"a held line", [](SimLine& l, platform::Hardware&) { l.hold_output(true); }, "held"},
        {"bytes still in the FIFO",
         [](SimLine& l, platform::Hardware& pc) {
             l.hold_output(true);
             pc.port_out(rbr, 'x');
             l.hold_output(false);
         },
         "yz"},
        {"more than the FIFO takes", [](SimLine& l, platform::Hardware&) { l.hold_output(true); },
         "0123456789ABCDEFG"},
        {"the divisor latch", [](SimLine&, platform::Hardware& pc) { pc.port_out(lcr, 0x83); }, "ab"},
        {"a modem in command state", [](SimLine& l, platform::Hardware&) { l.hang_up(); }, "AT\r"},
    };
    struct Seen {
        std::string sent, received;
        uint8_t lsr, iir, dll;
    };
    auto run = [](const Case& c, bool as_string) {
        Machine m;
        SimSerial serial{m};
        SimLine& line = serial.line(1);
        platform::Hardware& pc = serial.hardware();
        pc.port_out(iir, 0x01);  // FIFOs on
        pc.port_out(ier, 0x03);
        c.before(line, pc);
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        if (as_string) {
            pc.port_out_string(rbr, bytes, c.bytes.size());
        } else {
            for (uint8_t b : c.bytes) pc.port_out(rbr, b);
        }
        Seen s;
        s.lsr = pc.port_in(lsr);
        s.iir = pc.port_in(iir);
        s.dll = pc.port_in(rbr);  // the divisor's low half where the latch is reached
        pc.port_out(lcr, 0x03);
        line.hold_output(false);
        s.sent = line.sent();
        while (pc.port_in(lsr) & 0x01) s.received += char(pc.port_in(rbr));
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen string = run(c, true), single = run(c, false);
        EXPECT_EQ(string.sent, single.sent);
        EXPECT_EQ(string.received, single.received);
        EXPECT_EQ(string.lsr, single.lsr);
        EXPECT_EQ(string.iir, single.iir);
        EXPECT_EQ(string.dll, single.dll);
    }
}

}  // namespace
