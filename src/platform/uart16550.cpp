// The emulated 16550: registers, FIFOs and the exchange with the line.  Its
// interrupt causes in their order of priority (line status, received data
// or character time-out, transmitter empty, modem status) are in the
// header, inline (pending_cause).
#include "platform/uart16550.h"
#include "platform/key_path.h"

namespace platform {

namespace {
constexpr int trigger_levels[4] = {1, 4, 8, 14};
}  // namespace

// CTS, DSR, RI and DCD in the modem status register's upper four bits.
uint8_t Uart16550::modem_signals(const LineState& line) const {
    uint8_t s = 0;
    if (line.cts) s |= 0x10;
    if (line.dsr) s |= 0x20;
    if (line.ri) s |= 0x40;
    if (line.dcd && !carrier_off_) s |= 0x80;
    return s;
}

// A register read, with what reading it clears.
KEY_PATH uint8_t Uart16550::read(uint8_t offset, LineState& line, bool& changes) {
    bool dlab = (lcr_ & 0x80) != 0;
    changes = false;
    switch (offset & 7) {
        case rbr_thr: {
            if (dlab) return dll_;
            changes = true;
            if (rx_.empty()) return 0;
            uint8_t b = rx_.front();
            rx_.pop();
            return b;
        }
        case ier: return dlab ? dlm_ : ier_;
        case iir_fcr: {
            changes = true;
            uint8_t cause = pending_cause();
            // Reading the identification clears a transmitter-empty cause.
            if (cause == 0x02) thre_pending_ = false;
            return uint8_t(cause | (fifo_on_ ? 0xC0 : 0x00));
        }
        case lcr: return lcr_;
        case mcr: return mcr_;
        case lsr: {
            uint8_t v = 0;
            if (!rx_.empty()) v = uint8_t(v | 0x01 | (rx_.front_flags() & error_bits));
            changes = overrun_ || (v & error_bits) != 0;
            if (overrun_) v |= 0x02;
            if (tx_.empty()) v |= 0x60;
            if (fifo_on_) {
                for (std::size_t i = 0; i < rx_.count; ++i)
                    if ((rx_.flags[(rx_.first + i) % rx_.capacity] & error_bits) != 0) v |= 0x80;
            }
            overrun_ = false;
            if (!rx_.empty()) rx_.clear_front_flags();
            return v;
        }
        case msr: {
            changes = msr_delta_ != 0;
            uint8_t v = uint8_t((msr_delta_ & 0x0F) | modem_signals(line));
            msr_delta_ = 0;
            return v;
        }
        default: return scr_;
    }
}

// A register write, with what writing it starts.
void Uart16550::write(uint8_t offset, uint8_t value, LineState& line) {
    bool dlab = (lcr_ & 0x80) != 0;
    switch (offset & 7) {
        case rbr_thr:
            if (dlab) {
                dll_ = value;
                return;
            }
            if (int(tx_.count) < fifo_capacity()) tx_.push(value);
            thre_pending_ = false;
            return;
        case ier: {
            if (dlab) {
                dlm_ = value;
                return;
            }
            bool was = (ier_ & 0x02) != 0;
            ier_ = uint8_t(value & 0x0F);
            // Enabling the transmitter-empty interrupt with the holding
            // register empty raises it at once.
            if (!was && (ier_ & 0x02) != 0 && tx_.empty()) thre_pending_ = true;
            return;
        }
        case iir_fcr: {
            ++fcr_writes_;
            bool on = (value & 0x01) != 0;
            bool had_tx = !tx_.empty();
            if (on != fifo_on_) {
                rx_.clear();
                tx_.clear();
                fifo_on_ = on;
            }
            if (on) {
                if ((value & 0x02) != 0) rx_.clear();
                if ((value & 0x04) != 0) tx_.clear();
                trigger_ = trigger_levels[value >> 6];
            } else {
                trigger_ = 1;
            }
            if (had_tx && tx_.empty()) thre_pending_ = true;
            return;
        }
        case lcr: lcr_ = value; return;
        case mcr:
            mcr_ = uint8_t(value & 0x1F);
            line.set_dtr_rts((value & 0x01) != 0, (value & 0x02) != 0);
            return;
        case lsr:
        case msr: return;  // read-only here
        default: scr_ = value; return;
    }
}

// REP OUTSB to the data register.
KEY_PATH void Uart16550::write_block(const uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    if ((lcr_ & 0x80) != 0) {
        dll_ = bytes[count - 1];
        return;
    }
    tx_.push_bytes(bytes, count, std::size_t(fifo_capacity()));
    thre_pending_ = false;
}

KEY_PATH bool Uart16550::write_through(const uint8_t* bytes, std::size_t count, LineState& line) {
    if (count == 0 || (lcr_ & 0x80) != 0 || !tx_.empty() || count > std::size_t(fifo_capacity())) return false;
    if (line.command_state() || line.tx_room_bytes() < count) return false;
    line.tx_put_block(bytes, count);
    thre_pending_ = true;
    return true;
}

// Follows the modem signals into the delta bits.
KEY_PATH bool Uart16550::follow_signals(const LineState& line) {
    uint8_t s = modem_signals(line);
    if (!signals_known_) {
        last_signals_ = s;
        signals_known_ = true;
        return false;
    }
    if (s == last_signals_) return false;
    uint8_t changed = uint8_t(s ^ last_signals_);
    if ((changed & 0x10) != 0) msr_delta_ |= 0x01;
    if ((changed & 0x20) != 0) msr_delta_ |= 0x02;
    if ((changed & 0x40) != 0 && (s & 0x40) == 0) msr_delta_ |= 0x04;  // RI's trailing edge
    if ((changed & 0x80) != 0) msr_delta_ |= 0x08;
    last_signals_ = s;
    return true;
}

// Bytes from the line into the receive FIFO while it has room.
KEY_PATH bool Uart16550::pull_received(LineState& line) {
    bool moved = false;
    while (int(rx_.count) < fifo_capacity() && line.rx_ready()) {
        uint8_t errors = line.rx_front_errors();
        rx_.push(line.rx_front(), errors);
        if ((errors & line_overrun) != 0) overrun_ = true;
        line.rx_pop();
        moved = true;
    }
    return moved;
}

// Bytes from the transmit FIFO onto the line while it takes them; the
// holding register empty again raises its interrupt cause.
KEY_PATH bool Uart16550::push_sent(LineState& line) {
    if (tx_.empty()) return false;
    std::size_t room = line.tx_room_bytes();
    std::size_t want = tx_.count < room ? tx_.count : room;
    // Straight from the FIFO onto the line: its bytes from the front, then
    // those from its start where it wraps.
    std::size_t run = tx_.capacity - tx_.first < want ? tx_.capacity - tx_.first : want;
    std::size_t n = line.tx_put_block(tx_.bytes + tx_.first, run);
    if (n == run && want > run) n += line.tx_put_block(tx_.bytes, want - run);
    tx_.drop(n);
    if (tx_.empty()) thre_pending_ = true;
    return n > 0;
}

}  // namespace platform
