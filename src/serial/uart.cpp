// The door's own UART driver: it takes the board's open port over, runs an
// interrupt handler that fills the receive ring and empties the transmit
// ring, and gives the port back as it found it.  The main program touches
// ring indexes and counts only with interrupts disabled.
#include "serial/uart.h"

#include <cstring>

#include "board/records.h"
#include "board/time_limits.h"
#include "platform/hardware.h"
#include "platform/key_path.h"
#include "platform/platform.h"
#include "runtime/hooks.h"
#include "runtime/keys.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"

namespace {

struct PortDefault {
    uint16_t base;
    uint16_t irq;
};

// Base addresses and interrupt lines by port number 1..8.
constexpr PortDefault port_defaults[9] = {
    {0, 0}, {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}, {0, 0}, {0, 0}, {0x2E8, 5}, {0x3E8, 5},
};

constexpr int32_t ms_per_day = 86400000;
constexpr int32_t cts_lockup_ms = 20000;
constexpr int32_t stalled_output_ms = 2000;

KEY_PATH uint8_t in(uint16_t offset) { return platform::current_hardware().port_in(uint16_t(serial().uart_base + offset)); }
void out(uint16_t offset, uint8_t value) {
    platform::current_hardware().port_out(uint16_t(serial().uart_base + offset), value);
}

// The environment variable's digits as a number, 0 when it is not set.
uint16_t env_number(std::string_view name) {
    std::optional<std::string_view> value = platform::env().get(name);
    if (!value) return 0;
    return digits_word(*value);
}

// Milliseconds from an earlier reading of ms_since_midnight to now.
int32_t ms_since(int32_t earlier) {
    int32_t elapsed = ms_since_midnight() - earlier;
    if (elapsed < 0) elapsed += ms_per_day;
    return elapsed;
}

// Bytes queued for the caller, for a comparison (read without disabling
// interrupts: the count is one word).
uint16_t transmit_count() { return serial().tx.count; }

// Bytes from the caller not yet read, for a comparison.
uint16_t receive_count() { return serial().rx.count; }

// How far a wait for output has come: the bytes queued when one last went,
// and when; and whether the line is being closed, so that output nobody
// takes is given up.
struct OutputProgress {
    uint16_t count;
    int32_t moved_at;
    bool closing;
};

// Throws the caller's pending output away and lifts an XOFF hold.
void discard_output() {
    SerialState& s = serial();
    uint16_t flags = disable_interrupts();
    s.tx_held = false;
    s.tx.head = s.tx.tail = 1;
    s.tx.count = 0;
    restore_interrupts(flags);
}

// Whether output that stops moving is given up after the stall time: once
// the call is ending, while the line is being closed, and once the
// caller's time is used up.
bool stalls_end(const OutputProgress& progress) { return drop_caller() || progress.closing || minutes_left() < 1; }

// A caller who holds the output with XOFF and never sends another byte, or
// never reads, or a line that is gone, must not keep a wait going for
// ever: once the carrier is lost the caller's pending output is thrown
// away, and once the caller's time is up the hold is released so that the
// output drains.  Once the call is ending, the line closing or the time
// up, output that has not moved for two seconds is thrown away too: the
// caller takes no more.
void settle_stuck_output(OutputProgress& progress) {
    SerialState& s = serial();
    if (!carrier_present()) {
        discard_output();
        return;
    }
    if (s.tx_held && minutes_left() < 1) {
        uint16_t flags = disable_interrupts();
        s.tx_held = false;
        restore_interrupts(flags);
        // Released: the output has its stall time from now to move.
        progress.moved_at = ms_since_midnight();
    }
    uint16_t queued = transmit_count();
    if (queued != progress.count) {
        progress.count = queued;
        progress.moved_at = ms_since_midnight();
    } else if (stalls_end(progress) && ms_since(progress.moved_at) >= stalled_output_ms) {
        discard_output();
    }
}

// Hands the clock the deadline of the CTS lock-up while the flow marker is
// up, and that of stalled output when it would be given up, then gives up
// the time slice.
void wait_round(const OutputProgress& progress) {
    SerialState& s = serial();
    if (s.flow_shown && !s.cts_ignored) {
        int32_t left = cts_lockup_ms + 1 - ms_since(s.flow_time);
        platform::clock().wake_after(uint32_t(left < 1 ? 1 : left));
    }
    if (stalls_end(progress)) {
        int32_t left = stalled_output_ms - ms_since(progress.moved_at);
        platform::clock().wake_after(uint32_t(left < 1 ? 1 : left));
    }
    give_up_time_slice();
}

// The waits for room and for the drain: rounds of the CTS watch, a kick
// and the stuck-output rules until at most `most` bytes are queued.
void wait_until_queued(uint16_t most, bool closing) {
    if (transmit_count() <= most) return;
    OutputProgress progress{transmit_count(), ms_since_midnight(), closing};
    for (;;) {
        check_cts();
        uart_kick();
        settle_stuck_output(progress);
        if (transmit_count() <= most) return;
        wait_round(progress);
    }
}

// Waits until the transmit ring is empty; closing: the line is being given
// back, so output the caller does not take is given up after the stall time.
void drain_output(bool closing) {
    SerialState& s = serial();
    s.flow_shown = false;
    if (s.com_port == 0) return;
    platform::hardware().enable();
    wait_until_queued(0, closing);
    clear_flow_marker();
}

}  // namespace

// Derives the port's address, interrupt line, vector and mask bit, empties
// both rings and raises DTR and RTS.
void select_port() {
    SerialState& s = serial();
    uint16_t flags = disable_interrupts();
    s.tx_held = false;
    restore_interrupts(flags);
    if (s.com_port >= 1 && s.com_port <= 8) {
        s.uart_base = env_number("COMBASE");
        s.uart_irq = env_number("COMIRQ");
        if (s.uart_base == 0) s.uart_base = port_defaults[s.com_port].base;
        if (s.uart_irq == 0) s.uart_irq = port_defaults[s.com_port].irq;
        if (s.uart_base == 0 || s.uart_irq == 0) s.com_port = 0;
        // Only the first 8259 is driven: a line above 7 leaves the door
        // without a serial port rather than unmasking a wrong bit.
        if (s.uart_irq > 7) s.com_port = 0;
        if (s.com_port != 0) {
            s.vector = uint8_t(8 + s.uart_irq);
            s.mask_bit = uint8_t(1u << s.uart_irq);
        }
    } else {
        s.com_port = 0;
    }
    empty_ring_buffers();
    if (s.com_port != 0) uart_dtr_high();
}

// Takes the port over: the handler installed, the registers saved, FIFOs on,
// OUT2 and the two interrupts enabled, the IRQ unmasked.
void uart_open() {
    select_port();
    SerialState& s = serial();
    if (s.com_port == 0) return;
    platform::Hardware& hw = platform::hardware();
    s.saved_vector = hw.get_vector(s.vector);
    hw.set_vector(s.vector, uart_isr);
    s.handler_saved = true;

    uint16_t flags = disable_interrupts();
    s.saved_lcr = in(uart_lcr);
    s.saved_mcr = in(uart_mcr);
    s.saved_ier = in(uart_ier);
    s.saved_mask = hw.port_in(pic_mask);
    if (!env_is_on("NO16550")) out(uart_iir, 0x55);
    // A 16550 shows its FIFOs on in the top bits of the identification.
    s.tx_fifo_depth = (in(uart_iir) & 0xC0) == 0xC0 ? 16 : 1;
    out(uart_lcr, uint8_t(s.saved_lcr & 0x7F));
    out(uart_mcr, uint8_t(in(uart_mcr) | 0x08));
    out(uart_ier, 0x03);
    hw.port_out(pic_mask, uint8_t(hw.port_in(pic_mask) & ~s.mask_bit));
    restore_interrupts(flags);

    flags = disable_interrupts();
    s.rx.head = s.rx.tail = 1;
    s.rx.count = 0;
    restore_interrupts(flags);
}

// Gives the port back: output drained, the old handler, the saved
// registers and the IRQ's mask bit put back, FIFOs off.
void uart_close() {
    SerialState& s = serial();
    if (s.uart_base == 0xFFFF || !s.handler_saved) return;
    // The wait of uart_wait_sent; the call is over here, so a caller who
    // takes no more output cannot hold the door.
    drain_output(true);
    platform::Hardware& hw = platform::hardware();
    uint16_t flags = disable_interrupts();
    hw.set_vector(s.vector, s.saved_vector);
    out(uart_lcr, s.saved_lcr);
    out(uart_mcr, s.saved_mcr);
    out(uart_ier, s.saved_ier);
    uint8_t mask = hw.port_in(pic_mask);
    hw.port_out(pic_mask, uint8_t((mask & ~s.mask_bit) | (s.saved_mask & s.mask_bit)));
    if (!env_is_on("NO16550")) out(uart_iir, 0);
    restore_interrupts(flags);
    s.uart_base = 0xFFFF;
    s.uart_irq = 0xFFFF;
    s.saved_vector = nullptr;
    s.handler_saved = false;
}

// The UART's interrupt handler: serves every pending cause, then ends the
// interrupt at the 8259.
KEY_PATH void uart_isr() {
    for (;;) {
        uint8_t iir = in(uart_iir);
        if ((iir & 0x01) != 0) break;
        switch (iir & 0x06) {
            case 0x02: uart_transmit(); break;
            case 0x04: uart_receive(); break;
            default: in(uart_msr); break;
        }
    }
    platform::current_hardware().port_out(pic_command, 0x20);
}

// Hands the next queued bytes to the UART when its transmitter is empty,
// the caller has not held the output and CTS allows it: as many as its FIFO
// takes (one without a FIFO), in one string output.
KEY_PATH void uart_transmit() {
    SerialState& s = serial();
    if (s.transmit_guard) return;
    s.transmit_guard = true;
    if ((in(uart_lsr) & 0x20) == 0) {
        s.transmit_guard = false;
        return;
    }
    uint16_t count = s.tx.count;
    if (count > 0 && !s.tx_held && (s.cts_ignored || (in(uart_msr) & 0x10) != 0)) {
        // The bytes from the tail on, in the ring's order (slot 3000 is
        // followed by slot 1): one run, or two where the ring wraps.
        uint16_t n = count < s.tx_fifo_depth ? count : s.tx_fifo_depth;
        uint16_t tail = s.tx.tail;
        uint16_t run = uint16_t(ring_size - tail + 1) < n ? uint16_t(ring_size - tail + 1) : n;
        // A run is handed over from the ring itself; a wrapped one is
        // put together first.
        const uint8_t* from = s.tx.slots + tail;
        uint8_t bytes[16];
        if (run != n) {
            std::memcpy(bytes, s.tx.slots + tail, run);
            std::memcpy(bytes + run, s.tx.slots + 1, n - run);
            from = bytes;
        }
        s.tx.tail = uint16_t(tail + n > ring_size ? tail + n - ring_size : tail + n);
        s.tx.count = uint16_t(count - n);
        platform::current_hardware().port_out_string(uint16_t(s.uart_base + uart_data), from, n);
    }
    s.transmit_guard = false;
}

// Takes one received byte: line errors dropped, XOFF hold and release,
// the caller's Ctrl-K, 227 and overflow dropped.  Of the Ctrl-K's abort the
// handler does its own half at once, throwing both rings away; the line
// count, type-ahead and pending answers belong to the main program, which
// carries out the rest at its next look (take_caller_abort).
KEY_PATH void uart_receive() {
    SerialState& s = serial();
    uint8_t lsr = in(uart_lsr);
    if ((lsr & 0x1E) != 0) {
        in(uart_data);
        return;
    }
    if ((lsr & 0x01) == 0) return;
    uint8_t byte = in(uart_data);
    if (s.tx_held) {
        s.tx_held = false;
        uart_kick();
    } else if (byte == s.xoff_char) {
        s.tx_held = true;
    } else if (byte == key_ctrl_k) {
        empty_ring_buffers();
        s.caller_abort = true;
    } else if (byte == 227 || s.rx.count >= ring_size) {
        // dropped
    } else {
        s.rx.slots[s.rx.head] = byte;
        s.rx.head = ring_next(s.rx.head);
        s.rx.count = uint16_t(s.rx.count + 1);
    }
}

// Starts a transmission no interrupt would start and catches a byte whose
// interrupt was missed.
KEY_PATH void uart_kick() {
    SerialState& s = serial();
    if (s.com_port == 0 || s.tx.count == 0) return;  // a look; taken again with interrupts disabled
    uint16_t flags = disable_interrupts();
    if (s.tx.count > 0) {
        uart_receive();
        uart_transmit();
    }
    restore_interrupts(flags);
}

// Whether the caller has sent a byte the door has not read.
KEY_PATH bool uart_available() {
    uart_kick();
    return receive_count() > 0;
}

// The next byte from the caller, waiting for it; 227 when the carrier goes.
KEY_PATH uint8_t uart_read() {
    SerialState& s = serial();
    if (s.com_port == 0) return 0;
    while (!uart_available()) {
        give_up_time_slice();
        if ((in(uart_msr) & 0x80) == 0) {
            uint16_t flags = disable_interrupts();
            s.tx_held = false;
            restore_interrupts(flags);
            uart_kick();
            return carrier_lost_key;
        }
    }
    uint16_t flags = disable_interrupts();
    uint8_t byte = s.rx.slots[s.rx.tail];
    s.rx.tail = ring_next(s.rx.tail);
    s.rx.count = uint16_t(s.rx.count - 1);
    restore_interrupts(flags);
    if (s.seven_bit) byte &= 0x7F;
    return byte;
}

// Queues a text for the caller, waiting for room first when the ring is
// nearly full.  Interrupts stay off once for the whole text (at most 255
// bytes, copied without a wait), the kick included, so that the handler
// sees the text and its count change together.
KEY_PATH void uart_write(std::string_view text) {
    SerialState& s = serial();
    if (s.com_port == 0) return;
    if (transmit_count() > 2700) uart_wait_room();
    uint16_t flags = disable_interrupts();
    uint16_t count = s.tx.count;
    uint16_t head = s.tx.head;
    // A wait that gave up on a caller who is gone leaves no room problem,
    // but the ring must never be overrun: what does not fit is cut.
    std::size_t n = text.size() < std::size_t(ring_size - count) ? text.size() : std::size_t(ring_size - count);
    // From the head on in the ring's order (slot 3000 is followed by slot
    // 1): one run, or two where the ring wraps.
    std::size_t run = std::size_t(ring_size - head + 1) < n ? std::size_t(ring_size - head + 1) : n;
    if (run != 0) std::memcpy(s.tx.slots + head, text.data(), run);
    if (n != run) std::memcpy(s.tx.slots + 1, text.data() + run, n - run);
    head = uint16_t(head + n > ring_size ? head + n - ring_size : head + n);
    s.tx.count = uint16_t(count + n);
    s.tx.head = head;
    uart_kick();
    restore_interrupts(flags);
}

// Waits until at most 2400 bytes are queued.
void uart_wait_room() {
    SerialState& s = serial();
    s.flow_shown = false;
    if (s.com_port == 0) return;
    wait_until_queued(2400, false);
    clear_flow_marker();
}

// Waits until the transmit ring is empty.
KEY_PATH void uart_wait_sent() { drain_output(false); }

// Watches CTS while output waits: "[FLOW]" on the local screen while it is
// low, and after 20 seconds the lock-up that ends the call.
void check_cts() {
    SerialState& s = serial();
    if (s.cts_ignored) return;
    if ((in(uart_msr) & 0x10) != 0) {
        clear_flow_marker();
        return;
    }
    if (!s.flow_shown) {
        if (console_x() < 72) stdout_write("[FLOW]\b\b\b\b\b\b");
        s.flow_shown = true;
        s.flow_time = ms_since_midnight();
    } else if (ms_since(s.flow_time) > cts_lockup_ms) {
        s.flow_time = ms_since_midnight();
        stdout_write("\r\n[CTS LOCKUP!]\a\a\a\a\a");
        dtr_low();
        uint16_t flags = disable_interrupts();
        s.cts_ignored = true;
        restore_interrupts(flags);
        carrier_state().drop_caller = true;
        door_hooks().log_plain_message("CTS LOCKUP!", false);
    }
}

// Takes the "[FLOW]" marker off the local screen.
void clear_flow_marker() {
    SerialState& s = serial();
    if (!s.flow_shown) return;
    if (console_x() < 72) stdout_write("      \b\b\b\b\b\b");
    s.flow_shown = false;
}

// DTR and RTS up, the other modem-control bits kept.
void uart_dtr_high() {
    uint16_t flags = disable_interrupts();
    out(uart_mcr, uint8_t(in(uart_mcr) | 0x03));
    restore_interrupts(flags);
}

// DTR down, the other modem-control bits kept.
void uart_dtr_low() {
    uint16_t flags = disable_interrupts();
    out(uart_mcr, uint8_t(in(uart_mcr) & ~0x01));
    restore_interrupts(flags);
}
