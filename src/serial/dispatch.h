// The caller's line: one dispatch interface over the door's own UART driver
// and the FOSSIL driver, chosen by use_fossil.  With com_port 0 (a local
// call, or no port) every operation does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/hardware.h"

inline constexpr uint16_t ring_size = 3000;

// A word the main program and the interrupt handler share: changed only
// with interrupts disabled, and read without them where a look is enough
// (a count in a comparison, a flag that is then taken with interrupts
// disabled), as the PC reads a 16-bit word whole.
template <class T>
class SharedWord {
public:
    SharedWord(T v = T()) : v_(v) {}
    SharedWord(const SharedWord& other) : v_(T(other)) {}
    SharedWord& operator=(const SharedWord& other) { return *this = T(other); }
    SharedWord& operator=(T v) {
        v_.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return v_.load(std::memory_order_relaxed); }

private:
    std::atomic<T> v_;
};

// A ring of 3000 slots numbered 1 to 3000: head is the next slot to fill,
// tail the next to empty.
struct RingBuffer {
    uint16_t head = 1;
    uint16_t tail = 1;
    SharedWord<uint16_t> count = 0;
    uint8_t slots[ring_size + 1] = {};  // slot 0 unused
};

struct SerialState {
    uint16_t com_port = 0;  // 1..8; 0 no serial port
    uint16_t uart_base = 0xFFFF;
    uint16_t uart_irq = 0xFFFF;
    uint8_t vector = 0;
    uint8_t mask_bit = 0;
    RingBuffer rx;
    RingBuffer tx;
    volatile bool tx_held = false;
    volatile uint8_t xoff_char = 0x13;
    volatile bool cts_ignored = false;
    bool seven_bit = false;
    volatile bool transmit_guard = false;
    // How many bytes the UART's transmitter takes at a time: 16 once its
    // FIFO is on (a 16550), else one.
    uint8_t tx_fifo_depth = 1;
    // The caller's Ctrl-K reached the interrupt handler, which emptied the
    // rings at once; the main program has still to carry out the rest of
    // the abort (take_caller_abort).
    SharedWord<bool> caller_abort = false;
    bool flow_shown = false;
    int32_t flow_time = 0;
    // What uart_open found and uart_close puts back.
    uint8_t saved_lcr = 0;
    uint8_t saved_mcr = 0;
    uint8_t saved_ier = 0;
    uint8_t saved_mask = 0;
    platform::InterruptHandler saved_vector = nullptr;
    bool handler_saved = false;
    // The FOSSIL driver's side.
    bool fossil_open_flag = false;
    uint8_t fossil_release_function = 0x1D;
    uint8_t fossil_info[19] = {};
    int16_t last_flow_mask = -1;
    int16_t pending_correction = 1;
};
SerialState& serial();
void reset_serial();

// The next slot of a ring: 3000 goes back to 1.
inline uint16_t ring_next(uint16_t index) { return index >= ring_size ? 1 : uint16_t(index + 1); }

// Both rings emptied (heads and tails to 1, counts 0).
void empty_ring_buffers();

// PUSHF and CLI for the door's code: the flags as they were.  A disable
// inside a disabled section returns flags that keep interrupts off.
uint16_t disable_interrupts();
// POPF of what disable_interrupts returned.
void restore_interrupts(uint16_t flags);

void com_open();
void com_close();
void com_lend_line();
void com_take_line_back();
void com_write(std::string_view text);
uint8_t com_read();
bool com_available();
void com_wait_sent();
// What the caller's line knows of the caller's character set (no line: nothing).
platform::LineCharsetHint com_charset_hint();
// The caller's character set on the line from now on.
void com_use_charset(platform::LineCharset charset);
bool carrier_present();
// Whether the carrier is known to be gone for good, so that no second is
// given for it to come back: the board's hang-up signal, or a network or
// stdio line whose connection has closed.
bool carrier_known_gone();
// Whether a modem is behind the caller's line (a serial port), which the
// hang-up's waits and the off-hook commands are for; a network or stdio
// line has none.
bool modem_on_line();
void dtr_low();
void dtr_high();
void set_output_flow(bool on);
void uart_wait_room();

// Puts back the interrupt vector and 8259 mask if the UART driver holds
// them; for ways out of the process that skip com_close.
void release_line_hooks();
