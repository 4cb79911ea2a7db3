// The emulated FOSSIL driver: buffers of its own between the door and the
// line, XON/XOFF and CTS flow control, the Ctrl-C/Ctrl-K check, and the
// INT 14h functions.
#include "platform/fossil_service.h"
#include "platform/key_path.h"

namespace platform {

namespace {
constexpr uint16_t signature = 0x1954;
constexpr uint8_t xoff = 0x13;
constexpr uint8_t xon = 0x11;
// Any of these on a received byte makes the pump drop it; only the overrun is also remembered, for
// function 03h.
constexpr uint8_t error_bits = line_overrun | line_parity | line_framing | line_break;

// A 16-bit little-endian field.
void put_word(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}
}  // namespace

// Moves bytes between the line and the driver's buffers, with its flow control.
FossilDriver::Moved FossilDriver::pump_active(LineState& line) {
    Moved moved;
    // A full input buffer ends the loop with the remaining bytes still on the line, so they wait
    // there for a later pump.
    while (in_.count < in_size_ && line.rx_ready()) {
        uint8_t b = line.rx_front();
        // The error bits belong to the front byte, so they are taken before the pop.
        uint8_t errors = line.rx_front_errors();
        line.rx_pop();
        moved.received = true;
        if ((errors & line_overrun) != 0) overrun_ = true;
        if ((errors & error_bits) != 0) continue;  // a byte with a line error is lost
        // With bit 0 of the flow mask set, these two steer the output and never reach the door;
        // with it clear they are ordinary data.
        if ((flow_mask_ & 0x01) != 0 && (b == xoff || b == xon)) {
            held_by_xoff_ = b == xoff;
            continue;
        }
        // The byte is still queued for the door; the flag stays set until function 10h reads it.
        if (break_checks_ && (b == 0x03 || b == 0x0B)) break_seen_ = true;
        in_.push(b);
    }
    // Input is handled first, so an XOFF that just came in already stops this loop. CTS counts
    // only while bit 1 of the flow mask is set.
    while (!out_.empty() && !transmitter_stopped_ && !held_by_xoff_ && ((flow_mask_ & 0x02) == 0 || line.cts) &&
           line.tx_room()) {
        line.tx_put(out_.front());
        out_.pop();
        moved.sent = true;
    }
    return moved;
}

// One INT 14h function.
void FossilDriver::call(Regs86& regs, LineState& line, const FossilConfig& config, bool carrier) {
    // With no driver the registers stay as they were, so an initialising caller finds no signature
    // in AX.
    if (!config.present) return;
    switch (regs.ah()) {
        case 0x02:
            if (in_.empty()) {
                // PcHardware::int14 waits before this call, so an empty buffer here means the
                // carrier is gone or the driver is not active.
                regs.ax = 0x8000;
            } else {
                regs.ax = in_.front();
                in_.pop();
            }
            return;
        case 0x03: {
            uint8_t ah = 0;
            if (!in_.empty()) ah |= 0x01;
            if (overrun_) ah |= 0x02;
            if (out_.count < out_size_) ah |= 0x20;
            if (out_.empty()) ah |= 0x40;
            overrun_ = false;
            // With carrier, a byte waiting, and the output empty with room, AH is 01h + 20h + 40h
            // and AL is 88h, so AX is 6188h.
            regs.ax = uint16_t((uint16_t(ah) << 8) | 0x08 | (carrier ? 0x80 : 0x00));
            return;
        }
        case 0x1C:
        case 0x04:
            if (regs.ah() == 0x1C && !config.has_extended_init) return;
            active_ = true;
            // The queues hold at most max_buffer bytes, so a configured 5000 becomes 4096.
            in_size_ = config.input_size > max_buffer ? uint16_t(max_buffer) : config.input_size;
            out_size_ = config.output_size > max_buffer ? uint16_t(max_buffer) : config.output_size;
            line.set_dtr_rts(true, line.rts);
            regs.ax = signature;
            regs.bx = uint16_t(0x0500 | (config.has_peek_read ? 0x20 : 0x1D));
            return;
        case 0x1D:
        case 0x05:
            if (regs.ah() == 0x1D && !config.has_extended_init) return;
            active_ = false;
            // A hold left standing would block output after the next initialisation.
            held_by_xoff_ = false;
            return;
        case 0x06: line.set_dtr_rts(regs.al() != 0, line.rts); return;
        case 0x09: out_.clear(); return;
        case 0x0A: in_.clear(); return;
        case 0x0B:
            // Never waits: AX is 0 and the byte is not taken when the buffer is full or the driver
            // inactive.
            if (active_ && out_.count < out_size_) {
                out_.push(regs.al());
                regs.ax = 1;
            } else {
                regs.ax = 0;
            }
            return;
        case 0x0F:
            flow_mask_ = regs.al();
            // Once XON is no longer recognised nothing else in the pump could lift the hold.
            if ((flow_mask_ & 0x01) == 0) held_by_xoff_ = false;
            return;
        case 0x10:
            break_checks_ = (regs.al() & 0x01) != 0;
            transmitter_stopped_ = (regs.al() & 0x02) != 0;
            regs.ax = break_seen_ ? 1 : 0;
            // Reading clears the flag, so a Ctrl-C or Ctrl-K is reported once.
            break_seen_ = false;
            return;
        case 0x1B: {
            uint8_t info[19] = {};
            put_word(info + 0, sizeof info);
            info[2] = 5;  // the interface level
            info[3] = 1;  // this driver's revision
            put_word(info + 8, in_size_);
            put_word(info + 10, uint16_t(in_size_ - in_.count));
            put_word(info + 12, out_size_);
            uint16_t out_free = uint16_t(out_size_ - out_.count);
            // With 24 of 1024 bytes pending this reports 999 instead of 1000; the test for zero
            // keeps a full buffer from wrapping to 65535.
            if (config.output_free_one_less && out_free > 0) --out_free;
            put_word(info + 14, out_free);
            info[16] = 80;
            info[17] = 25;
            info[18] = 0x02;
            // CX is the caller's room: 8 copies the first 8 bytes, 100 copies all 19, and AX
            // returns the number.
            uint16_t n = regs.cx < sizeof info ? regs.cx : uint16_t(sizeof info);
            if (regs.es_di != nullptr)
                for (uint16_t i = 0; i < n; ++i) regs.es_di[i] = info[i];
            regs.ax = n;
            return;
        }
        case 0x20:
            if (!config.has_peek_read) return;
            if (in_.empty()) {
                // Unlike function 02h, this one is not waited for in int14, so an empty buffer is
                // an ordinary answer.
                regs.ax = 0xFFFF;
            } else {
                regs.ax = in_.front();
                in_.pop();
            }
            return;
        default: return;  // a function this driver does not offer leaves AX alone
    }
}

}  // namespace platform
