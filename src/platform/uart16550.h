// An emulated 16550 UART: its registers as the driver reads and writes
// them, 16-byte FIFOs (one byte with the FIFOs off), the interrupt
// identification with its priorities, and the line behind it.  Bytes move
// between the FIFOs and the line whenever the machine lets them (at once on
// the sim machine, whenever the host serves its lines); a line that takes
// no more holds the transmitter-empty bit low.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/line.h"

namespace platform {

class Uart16550 {
public:
    // Register offsets.
    static constexpr uint8_t rbr_thr = 0, ier = 1, iir_fcr = 2, lcr = 3, mcr = 4, lsr = 5, msr = 6, scr = 7;

    // A register read, with what reading it clears; changes tells whether
    // the read could change the interrupt causes (a byte taken, a
    // transmitter-empty cause, a line error or a modem delta cleared), so
    // that the machine looks at the interrupt output again.
    uint8_t read(uint8_t offset, LineState& line, bool& changes);
    void write(uint8_t offset, uint8_t value, LineState& line);
    // REP OUTSB to the data register: the bytes into the transmit FIFO as
    // far as it has room (the rest is lost, as on the chip); with the
    // divisor latch reached, the last byte is its low half.
    void write_block(const uint8_t* bytes, std::size_t count);
    // The same with the transmitter running: when the FIFO is empty and the
    // line takes every byte at once, they pass the FIFO straight onto the
    // line, which leaves the UART as write_block and push_sent would (the
    // FIFO empty, its interrupt cause raised).  False, and nothing done,
    // otherwise.
    bool write_through(const uint8_t* bytes, std::size_t count, LineState& line);
    // The moves between the UART and its line, each true when it changed
    // something: the modem signals into the delta bits, bytes from the line
    // into the receive FIFO, bytes from the transmit FIFO onto the line.
    bool follow_signals(const LineState& line);
    bool pull_received(LineState& line);
    bool push_sent(LineState& line);
    bool transmit_fifo_empty() const { return tx_.empty(); }
    // The UART's interrupt output as it reaches the 8259 (OUT2 gates it).
    bool irq_asserted() const { return (mcr_ & 0x08) != 0 && pending_cause() != 0x01; }
    // For tests: how often the FIFO control register was written.
    int fcr_writes() const { return fcr_writes_; }
    uint8_t modem_control() const { return mcr_; }
    uint8_t interrupt_enable() const { return ier_; }
    uint8_t line_control() const { return lcr_; }
    bool fifo_enabled() const { return fifo_on_; }
    int trigger_level() const { return trigger_; }
    // The carrier as the modem status shows it can be forced off (a
    // hang-up signal to the process counts as carrier loss).
    void set_carrier_forced_off(bool off) { carrier_off_ = off; }
    bool carrier_forced_off() const { return carrier_off_; }

private:
    // The line status bits a received byte can carry.
    static constexpr uint8_t error_bits = line_overrun | line_parity | line_framing | line_break;
    // The interrupt identification value of the highest pending cause; 01h
    // when none.  Asked for at every register access that can change it,
    // so it is inline.
    uint8_t pending_cause() const {
        if ((ier_ & 0x04) != 0 && (overrun_ || (!rx_.empty() && (rx_.front_flags() & error_bits) != 0))) return 0x06;
        if ((ier_ & 0x01) != 0 && !rx_.empty()) {
            // Fewer bytes than the trigger level only when the line has no
            // more: the character time-out.
            if (fifo_on_ && int(rx_.count) < trigger_) return 0x0C;
            return 0x04;
        }
        if ((ier_ & 0x02) != 0 && thre_pending_) return 0x02;
        if ((ier_ & 0x08) != 0 && (msr_delta_ & 0x0F) != 0) return 0x00;
        return 0x01;
    }
    uint8_t modem_signals(const LineState& line) const;
    int fifo_capacity() const { return fifo_on_ ? 16 : 1; }

    ByteStore<16> rx_store_;
    ByteStore<16> tx_store_;
    ByteQueue<16> rx_{rx_store_};
    ByteQueue<16> tx_{tx_store_};
    uint8_t ier_ = 0;
    uint8_t lcr_ = 0x03;  // 8 data bits, no parity, one stop bit
    uint8_t mcr_ = 0;
    uint8_t scr_ = 0;
    uint8_t dll_ = 0x0C;  // 9600 bps
    uint8_t dlm_ = 0;
    uint8_t msr_delta_ = 0;
    uint8_t last_signals_ = 0;
    bool signals_known_ = false;
    bool overrun_ = false;
    bool thre_pending_ = false;
    bool fifo_on_ = false;
    int trigger_ = 1;
    int fcr_writes_ = 0;
    bool carrier_off_ = false;
};

}  // namespace platform
