// The emulated FOSSIL driver behind INT 14h: an input and an output buffer
// of its own on the port's line, flow control, and the functions the door
// calls (02h-06h, 09h-0Bh, 0Fh, 10h, 1Bh-1Dh, 20h).
#pragma once

#include <cstdint>

#include "platform/hardware.h"
#include "platform/line.h"

namespace platform {

// What kind of driver is resident (tests set it; the host's is full).
struct FossilConfig {
    bool present = true;       // answers 1954h at all
    bool has_extended_init = true;  // 1Ch and 1Dh
    bool has_peek_read = true;      // 20h
    // Reports one byte less free in the output buffer than it has.
    bool output_free_one_less = false;
    uint16_t input_size = 1024;
    uint16_t output_size = 1024;
};

class FossilDriver {
public:
    static constexpr std::size_t max_buffer = 4096;
    using Store = ByteStore<max_buffer>;
    // A driver whose input and output buffers are kept in in and out.
    FossilDriver(Store& in, Store& out) : in_(in), out_(out) {}

    struct Moved {
        bool received = false;
        bool sent = false;
    };

    bool active() const { return active_; }
    // Moves bytes between the line and the driver's buffers (nothing while
    // the driver is not in use, decided here without a call).
    Moved pump(LineState& line) { return active_ ? pump_active(line) : Moved{}; }
    // One INT 14h call.  Function 02h returns at once here (AH 80h when
    // nothing came); the machine waits for input before it calls.  carrier
    // is DCD as the status function reports it.
    void call(Regs86& regs, LineState& line, const FossilConfig& config, bool carrier);
    bool input_empty() const { return in_.empty(); }
    std::size_t output_pending() const { return out_.count; }
    uint8_t flow_mask() const { return flow_mask_; }

private:
    Moved pump_active(LineState& line);
    uint16_t in_size_ = 1024;
    uint16_t out_size_ = 1024;
    bool active_ = false;
    uint8_t flow_mask_ = 0;
    bool held_by_xoff_ = false;
    bool break_checks_ = false;
    bool break_seen_ = false;
    bool transmitter_stopped_ = false;
    bool overrun_ = false;
    ByteQueue<max_buffer> in_;
    ByteQueue<max_buffer> out_;
};

}  // namespace platform
