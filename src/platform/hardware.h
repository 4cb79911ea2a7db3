// The PC's hardware as the serial driver sees it: I/O ports (the first 8259
// interrupt controller at 20h/21h and a 16550 UART at each COM base that has
// a line wired to it), the interrupt vector table, the processor's interrupt
// flag, and the FOSSIL driver on INT 14h.  The host machine runs the
// installed interrupt handler on its hardware thread with interrupts
// disabled; the sim machine (sim_line.h) runs it at once when a test moves
// bytes or changes a line signal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/charset.h"
#include "platform/key_path.h"

namespace platform {

// An interrupt handler: a plain function run with interrupts disabled.
using InterruptHandler = void (*)();

// The interrupt flag bit of the flags word.
inline constexpr uint16_t interrupt_flag = 0x0200;

// The registers of one software interrupt call (INT 14h): AH the function,
// DX the port; es_di a buffer the call may fill (function 1Bh).
struct Regs86 {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint8_t* es_di = nullptr;
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t al() const { return uint8_t(ax & 0xFF); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (uint16_t(v) << 8)); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
};

// What a line knows of its caller's character set before the door asks
// the caller's terminal.
struct LineCharsetHint {
    bool line = false;          // something is wired to the port
    bool serial_port = false;   // a serial port with modem lines (not a network or stdio line)
    bool settled = false;       // the caller's telnet client has named its set
    LineCharset charset = LineCharset::cp437;  // the set it named
};

class Hardware {
public:
    virtual ~Hardware() = default;
    // IN and OUT on an 8-bit port; a port with nothing behind it reads FFh.
    virtual uint8_t port_in(uint16_t port) = 0;
    virtual void port_out(uint16_t port, uint8_t value) = 0;
    // REP OUTSB: count bytes out to one port, in order, as count OUTs would
    // send them (a UART's data register takes them in one go).
    virtual void port_out_string(uint16_t port, const uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) port_out(port, bytes[i]);
    }
    // INT 21h 35h and 25h.  Vectors start empty (nullptr).
    virtual InterruptHandler get_vector(uint8_t number) = 0;
    virtual void set_vector(uint8_t number, InterruptHandler handler) = 0;
    // PUSHF and CLI: the flags as they were; a disable inside a disabled
    // section returns flags without interrupt_flag.
    virtual uint16_t disable() = 0;
    // POPF of what disable returned: interrupts come back on only when they
    // were on before that disable.
    virtual void restore(uint16_t flags) = 0;
    // STI.
    virtual void enable() = 0;
    virtual bool interrupts_enabled() = 0;
    // INT 14h: the FOSSIL driver's functions.
    virtual void int14(Regs86& regs) = 0;
    // An external program's turn on COM port n's line: what is queued for
    // the caller goes out first, then the machine neither reads nor writes
    // the line until take_line_back, so the program has every byte the
    // caller sends.  Neither call hangs up.
    virtual void lend_line(int port) = 0;
    virtual void take_line_back(int port) = 0;
    // Why what COM port n (1..8) is wired to gave no line (a device that
    // cannot be opened, an address that cannot be found, a connection
    // refused ...), the line opened first if it was not yet; empty when it
    // gave one or when nothing is wired to the port.
    virtual std::string_view line_fault(int) { return {}; }
    // Whether a modem is behind COM port n's line (a serial port with modem
    // lines): DTR and the commands the door sends reach it, and its DCD
    // may drop for a moment and come back.  A network or stdio line has
    // none.
    virtual bool modem_line(int) { return false; }
    // Whether COM port n's connection is known to be gone for good: the far
    // side closed it (an end of file, a reset) or the door hung it up.
    virtual bool line_closed(int) { return false; }
    // What COM port n's line knows of its caller's character set.
    virtual LineCharsetHint line_charset_hint(int) { return {}; }
    // The character set of the caller's bytes on port n's line from now on
    // (code page 437 until set).
    virtual void set_line_charset(int, LineCharset) {}
};

// The hardware in use: the one set with set_hardware, or else the host's,
// made on first use.
Hardware& hardware();
namespace detail {
extern std::atomic<Hardware*> hardware_in_use;
}
// The same for every register access: the machine found once.
KEY_PATH inline Hardware& current_hardware() {
    Hardware* hw = detail::hardware_in_use.load(std::memory_order_acquire);
    return hw != nullptr ? *hw : hardware();
}
// nullptr puts the host's back.
void set_hardware(Hardware* hw);
Hardware* installed_hardware();

}  // namespace platform
