// The sim machine's serial hardware for tests: the emulated 8259, UARTs and
// FOSSIL driver, with lines whose far side a test drives.  Interrupts are
// delivered at once, in the test's own thread, whenever bytes move or a
// signal changes (and interrupts are enabled).
//
//   platform::sim::Machine m;
//   platform::sim::SimSerial serial(m);     // installs; puts back on destruction
//   platform::sim::SimLine& line = serial.line(2);
//   line.send("hello");                     // from the caller
//   line.sent();                            // what the door sent
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fossil_service.h"
#include "platform/hardware.h"
#include "platform/line.h"
#include "platform/sim.h"
#include "platform/uart16550.h"

namespace platform {
struct ComPort;
}

namespace platform::sim {

class SimHardware;

// The far side of one COM port: the caller and the modem.  It starts
// connected (DCD, CTS and DSR on); dropping DTR hangs it up, after which it
// answers like a modem in command state.
class SimLine {
public:
    // Bytes from the caller.  What does not fit in the line waits and
    // follows as room appears.
    void send(std::string_view bytes);
    // One byte with line-error bits (line_parity, line_framing, line_break,
    // line_overrun).
    void send_with_errors(uint8_t byte, uint8_t errors);
    void send_break() { send_with_errors(0, line_break | line_framing); }
    // Everything the door sent since the last take_sent.
    const std::string& sent() const { return sent_; }
    std::string take_sent();

    void set_dcd(bool on);
    void set_cts(bool on);
    void set_dsr(bool on);
    void set_ri(bool on);
    bool dtr() const;
    bool rts() const;
    // The caller hangs up: the connection goes down (DCD off).
    void hang_up();
    // The line takes no more output while held (back-pressure).
    void hold_output(bool held);
    // The modem's manner in command state: whether it echoes, whether it
    // answers an AT line and with what (a text that lives as long as the
    // line, "OK" unless given).
    void set_modem(bool echo, bool answers, const char* answer = "OK");
    // Whether dropping DTR hangs the line up (default yes).
    void set_dtr_hangs_up(bool yes);
    // Whether the line counts as one with a modem behind it (default yes),
    // or as a network or stdio line, which has none.
    void set_modem_line(bool yes);
    // Every change of DTR: virtual milliseconds (Machine::now_ms) and level.
    const std::vector<std::pair<uint64_t, bool>>& dtr_changes() const { return dtr_changes_; }

    // A terminal at the caller's end: it is handed every byte the door
    // sends as it goes out, and what it answers (its cursor position, when
    // asked) comes back as bytes from the caller.
    void set_terminal(std::function<std::string(std::string_view)> terminal);

    // The caller's character set as the door set it on the line.
    LineCharset charset() const;
    // The caller's telnet client names its character set.
    void settle_charset(LineCharset charset);

    LineState& state();
    // Whether the door has lent the line to an external program just now
    // (what the caller sends meanwhile waits here for the program).
    bool lent() const;

private:
    friend class SimHardware;
    friend class SimSerial;
    void changed();
    SimHardware* hw_ = nullptr;
    ComPort* port_ = nullptr;
    std::string incoming_;
    std::vector<uint8_t> incoming_errors_;
    std::size_t incoming_first_ = 0;
    std::string sent_;
    std::function<std::string(std::string_view)> terminal_;
    bool held_ = false;
    bool last_dtr_ = false;
    std::vector<std::pair<uint64_t, bool>> dtr_changes_;
};

// Installs the sim hardware for as long as it lives, used together with a
// Machine.
class SimSerial {
public:
    explicit SimSerial(Machine& machine);
    ~SimSerial();
    SimSerial(const SimSerial&) = delete;
    SimSerial& operator=(const SimSerial&) = delete;

    // Wires a line to port n (1..8).  The port's UART sits where
    // COMBASE/COMIRQ or the usual table put it when the port is first used.
    SimLine& line(int n);
    // The resident FOSSIL driver's kind.
    FossilConfig& fossil();
    // Inspection.
    Uart16550& uart(int n);
    FossilDriver& fossil_driver(int n);
    uint16_t uart_base(int n);
    uint8_t pic_mask();
    uint8_t pic_in_service();
    InterruptHandler vector(uint8_t number);
    Hardware& hardware();

private:
    std::unique_ptr<SimHardware> hw_;
    std::unique_ptr<SimLine> lines_[8];
    Hardware* previous_ = nullptr;
};

}  // namespace platform::sim
