// The serial dispatch: every line operation the door uses, forwarded to the
// door's own UART driver or to the FOSSIL driver as the door configuration
// chose.  With com_port 0 every operation does nothing.
#include "serial/dispatch.h"

#include "board/records.h"
#include "board/startup.h"
#include "platform/hardware.h"
#include "platform/key_path.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/message_slots.h"
#include "runtime/short_str.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "serial/fossil.h"
#include "serial/uart.h"

namespace {

bool fossil_in_use() { return start_state().use_fossil; }

// A COM port whose setting gave no line is the sysop's mistake, not a
// caller who hung up: the door ends with a fatal report that names the
// setting and the reason, both as they stand (through the $3$ slot, never
// read as codes).  The call never began, so there is no carrier to lose
// and no line to send the report to.
void check_line_made() {
    SerialState& s = serial();
    if (s.com_port == 0) return;
    std::string_view reason = platform::hardware().line_fault(s.com_port);
    if (reason.empty()) return;
    ShortStr<8> name("COM");
    name += word_text(s.com_port);
    std::optional<std::string_view> value = platform::env().get(name.view());
    Str255 text = concat("Line ", name.view(), "=", value ? *value : std::string_view(), ": ", reason);
    com_close();
    s.com_port = 0;
    carrier_state().drop_caller = true;
    macro_slots().p3 = text;
    error_exit("$3$");
}

}  // namespace

// PUSHF/CLI for the door's code.
KEY_PATH uint16_t disable_interrupts() { return platform::current_hardware().disable(); }

// POPF for the door's code.
KEY_PATH void restore_interrupts(uint16_t flags) { platform::current_hardware().restore(flags); }

// Empties both rings with interrupts disabled, so that the handler never
// sees an index and its count half reset.
void empty_ring_buffers() {
    uint16_t flags = disable_interrupts();
    SerialState& s = serial();
    s.rx.head = s.rx.tail = 1;
    s.rx.count = 0;
    s.tx.head = s.tx.tail = 1;
    s.tx.count = 0;
    restore_interrupts(flags);
}

// Takes the caller's line over at the start of the call and after a shell.
void com_open() {
    if (board().local_login) serial().com_port = 0;
    if (fossil_in_use())
        fossil_open();
    else
        uart_open();
    check_line_made();
}

// Gives the line back as it was found.
void com_close() {
    if (fossil_in_use())
        fossil_close();
    else
        uart_close();
}

// Lets an external program have the caller's line for the length of its
// run, after com_close: the door keeps off it and the caller stays
// connected.
void com_lend_line() {
    uint16_t port = serial().com_port;
    if (port != 0) platform::hardware().lend_line(port);
}

// Takes the caller's line back from the program once com_open has made
// the door ready to read it.
void com_take_line_back() {
    uint16_t port = serial().com_port;
    if (port != 0) platform::hardware().take_line_back(port);
}

// Sends a text to the caller, with the caller's XOFF recognised.
KEY_PATH void com_write(std::string_view text) {
    set_output_flow(true);
    if (fossil_in_use())
        fossil_write(text);
    else
        uart_write(text);
}

// One byte from the caller; 227 when the carrier goes while waiting.
KEY_PATH uint8_t com_read() {
    if (fossil_in_use()) return fossil_read();
    return uart_read();
}

// Whether the caller has sent a byte the door has not read yet.
KEY_PATH bool com_available() {
    if (serial().com_port == 0) return false;
    if (fossil_in_use()) return fossil_available();
    return uart_available();
}

// Waits until everything queued for the caller has gone out.
KEY_PATH void com_wait_sent() {
    if (fossil_in_use())
        fossil_wait_sent();
    else
        uart_wait_sent();
}

// What the line knows of the caller's character set, a telnet client's
// word included.
platform::LineCharsetHint com_charset_hint() {
    uint16_t port = serial().com_port;
    if (port == 0) return {};
    return platform::hardware().line_charset_hint(port);
}

// The character set the caller's bytes travel in from now on; the door
// itself goes on in code page 437.
void com_use_charset(platform::LineCharset charset) {
    uint16_t port = serial().com_port;
    if (port != 0) platform::hardware().set_line_charset(port, charset);
}

// Whether the caller is still there.  NOCD makes the carrier always count as
// present; a board's hang-up signal counts as carrier loss all the same.
// Without a port there is no carrier to lose.
KEY_PATH bool carrier_present() {
    if (platform::process().hang_up_signalled()) return false;
    thread_local platform::WatchedVariable nocd("NOCD");
    if (nocd.get()) return true;
    if (fossil_in_use()) return fossil_carrier();
    SerialState& s = serial();
    if (s.com_port == 0) return true;
    return (platform::current_hardware().port_in(uint16_t(s.uart_base + uart_msr)) & 0x80) != 0;
}

// The board's signal ends the call whatever the line; a connection that
// has closed ends it too, but a modem's DCD may come back after a dip.
bool carrier_known_gone() {
    if (platform::process().hang_up_signalled()) return true;
    uint16_t port = serial().com_port;
    if (port == 0) return false;
    platform::Hardware& hw = platform::hardware();
    return !hw.modem_line(port) && hw.line_closed(port);
}

// Whether the caller's line has a modem behind it.
bool modem_on_line() {
    uint16_t port = serial().com_port;
    return port != 0 && platform::hardware().modem_line(port);
}

// Drops DTR, the modem's signal to hang up.
void dtr_low() {
    if (fossil_in_use())
        fossil_dtr(false);
    else if (serial().com_port != 0)
        uart_dtr_low();
}

// Raises DTR (and RTS on the UART).
void dtr_high() {
    if (fossil_in_use())
        fossil_dtr(true);
    else if (serial().com_port != 0)
        uart_dtr_high();
}

// Turns recognition of the caller's XOFF on (while sending) or off (while
// waiting for a key).
KEY_PATH void set_output_flow(bool on) {
    SerialState& s = serial();
    uint8_t wanted = on ? 0x13 : 0xFE;
    // Only the main program writes it; the handler only reads it.
    if (s.xoff_char != wanted) {
        uint16_t flags = disable_interrupts();
        s.xoff_char = wanted;
        restore_interrupts(flags);
    }
    if (fossil_in_use()) fossil_flow(on);
}

// Puts back the interrupt vector and the 8259 mask bit if the UART driver
// holds them, for ways out of the process that skip com_close.
void release_line_hooks() {
    SerialState& s = serial();
    if (!s.handler_saved) return;
    platform::Hardware& hw = platform::hardware();
    uint16_t flags = disable_interrupts();
    hw.set_vector(s.vector, s.saved_vector);
    uint8_t mask = hw.port_in(pic_mask);
    hw.port_out(pic_mask, uint8_t((mask & ~s.mask_bit) | (s.saved_mask & s.mask_bit)));
    s.handler_saved = false;
    s.saved_vector = nullptr;
    restore_interrupts(flags);
}
