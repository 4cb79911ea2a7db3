// The FOSSIL driver interface: the line reached through INT 14h calls.  No
// handler of the door's own runs; received bytes are polled into the same
// receive ring the UART driver uses, by the main program only.
#include "serial/fossil.h"

#include "board/time_limits.h"
#include "platform/hardware.h"
#include "runtime/errors.h"
#include "runtime/keys.h"
#include "runtime/short_str.h"
#include "runtime/utilities.h"
#include "serial/dispatch.h"
#include "serial/uart.h"

namespace {

constexpr uint16_t fossil_signature = 0x1954;

// One INT 14h call for the door's port; made only while the driver is open
// and there is a port.  False when no call was made.
bool fossil_call(platform::Regs86& regs) {
    SerialState& s = serial();
    if (!s.fossil_open_flag || s.com_port < 1) return false;
    regs.dx = uint16_t(s.com_port - 1);
    platform::hardware().int14(regs);
    return true;
}

// A call with AH = function and AL = al; AX as the driver left it, or 0
// when no call was made.
uint16_t fossil_function(uint8_t function, uint8_t al = 0, uint16_t bx = 0) {
    platform::Regs86 regs;
    regs.ax = uint16_t((uint16_t(function) << 8) | al);
    regs.bx = bx;
    if (!fossil_call(regs)) return 0;
    return regs.ax;
}

// Function 1Bh: the driver information into fossil_info.
bool fossil_driver_info() {
    SerialState& s = serial();
    platform::Regs86 regs;
    regs.ax = 0x1B00;
    regs.cx = sizeof s.fossil_info;
    regs.es_di = s.fossil_info;
    return fossil_call(regs);
}

// A 16-bit little-endian field of fossil_info.
uint16_t info_word(int offset) {
    const uint8_t* p = serial().fossil_info + offset;
    return uint16_t(p[0] | (p[1] << 8));
}

// The caller is gone or out of time: a wait for the driver must end.
bool give_up_waiting() { return !carrier_present() || minutes_left() < 1; }

}  // namespace

// Initialises the driver for the door's port: 1Ch first, 04h second, a
// fatal error when neither answers; flow control on, the driver's own
// Ctrl-C and Ctrl-K checks off, both of its buffers purged.
void fossil_open() {
    SerialState& s = serial();
    if (s.com_port == 0 || s.fossil_open_flag) return;
    s.fossil_open_flag = true;
    select_port();
    // A port select_port could not place leaves the door without a line.
    if (s.com_port == 0) return;
    s.fossil_release_function = 0x1D;
    if (fossil_function(0x1C) != fossil_signature) {
        s.fossil_release_function = 0x05;
        if (fossil_function(0x04) != fossil_signature) {
            ShortStr<60> text("FOSSIL driver not present! COM channel: ");
            text += word_text(s.com_port);
            error_exit(text.view());
        }
    }
    fossil_flow(true);
    fossil_function(0x10, 0);
    fossil_function(0x09);
    fossil_function(0x0A);
}

// Releases the driver with the function that pairs with its initialise.
void fossil_close() {
    SerialState& s = serial();
    if (!s.fossil_open_flag) return;
    fossil_function(s.fossil_release_function);
    s.fossil_open_flag = false;
}

// Moves at most one byte from the driver into the receive ring.
void fossil_poll() {
    SerialState& s = serial();
    if (s.com_port == 0 || !s.fossil_open_flag) return;
    platform::Regs86 regs;
    regs.ax = 0x2000;
    fossil_call(regs);
    uint8_t byte;
    if (regs.ah() == 0) {
        byte = regs.al();
    } else {
        if (!fossil_driver_info()) return;
        if (info_word(8) == info_word(10)) return;
        byte = uint8_t(fossil_function(0x02) & 0xFF);
    }
    if (s.rx.count < ring_size) {
        s.rx.slots[s.rx.head] = byte;
        s.rx.head = ring_next(s.rx.head);
        s.rx.count = uint16_t(s.rx.count + 1);
    }
}

// Whether a byte from the caller is waiting.
bool fossil_available() {
    fossil_poll();
    return serial().rx.count > 0;
}

// The driver's carrier detect.
bool fossil_carrier() {
    if (serial().com_port == 0) return false;
    fossil_poll();
    return (fossil_function(0x03) & 0x80) != 0;
}

// The next byte from the caller, unchanged; 227 when the carrier goes
// while waiting.
uint8_t fossil_read() {
    while (!fossil_available() && fossil_carrier()) give_up_time_slice();
    SerialState& s = serial();
    if (s.rx.count == 0) return carrier_lost_key;
    uint8_t byte = s.rx.slots[s.rx.tail];
    s.rx.tail = ring_next(s.rx.tail);
    s.rx.count = uint16_t(s.rx.count - 1);
    return byte;
}

// Hands each character to the driver, waiting while its buffer is full;
// a caller who is gone or out of time ends the wait and the rest of the
// text is dropped.
void fossil_write(std::string_view text) {
    SerialState& s = serial();
    if (s.com_port == 0 || !s.fossil_open_flag) return;
    for (char c : text) {
        while (fossil_function(0x0B, uint8_t(c)) != 1) {
            if (give_up_waiting()) return;
            give_up_time_slice();
        }
    }
}

// Function 0Fh with the mask for output flow control on or off, sent only
// when it changes.
void fossil_flow(bool on) {
    SerialState& s = serial();
    int16_t mask = on ? 0xEB : 0xF2;
    if (mask == s.last_flow_mask) return;
    platform::Regs86 regs;
    regs.ax = uint16_t(0x0F00 | uint8_t(mask));
    if (fossil_call(regs)) s.last_flow_mask = mask;
}

// Bytes still in the driver's output buffer.
int16_t fossil_pending() {
    SerialState& s = serial();
    fossil_driver_info();
    int16_t pending = int16_t(info_word(12) - info_word(14) - s.pending_correction);
    if (pending == -1) {
        s.pending_correction = 0;
        pending = 0;
    }
    return pending;
}

// Waits until the driver's output buffer is empty, or the carrier drops, or
// the caller's time is up.
void fossil_wait_sent() {
    SerialState& s = serial();
    if (s.com_port == 0 || !s.fossil_open_flag) return;
    while (fossil_pending() > 0 && fossil_carrier()) {
        if (give_up_waiting()) return;
        give_up_time_slice();
    }
}

// Function 06h: DTR raised or lowered.
void fossil_dtr(bool high) { fossil_function(0x06, high ? 1 : 0); }
