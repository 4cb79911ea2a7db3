// The emulated PC behind the Hardware interface, shared by the host and the
// sim machines: the 8259 at 20h/21h, the interrupt vectors, the interrupt
// flag, a 16550 at the base of each COM port and the FOSSIL driver on
// INT 14h, each port wired to its line.
//
// Two locks: the CPU lock is held by whoever has interrupts disabled (the
// main program between disable and restore, or an interrupt handler while
// it runs); the device lock guards the registers and the lines for the
// length of one access.  The CPU lock is always taken first.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/fossil_service.h"
#include "platform/hardware.h"
#include "platform/line.h"
#include "platform/uart16550.h"

namespace platform {

struct ComPort {
    int number = 0;        // 1..8
    uint16_t base = 0;     // 0: no UART for this port
    uint8_t irq = 0;       // interrupt line; above 7 it reaches no 8259 input
    bool has_line = false; // something is wired to the port
    std::atomic<bool> opened{false};
    bool lent = false;     // an external program has the line (device lock)
    std::string fault;     // why what the port is wired to gave no line; empty when it gave one
    // The character set of the caller's bytes, as the door set it, and what
    // a telnet client settled (device lock).
    LineCharset charset = LineCharset::cp437;
    bool charset_settled = false;
    LineCharset settled_charset = LineCharset::cp437;
    LineState line;
    Uart16550 uart;
    FossilDriver fossil;
};

// Where port n's UART sits: COMBASE and COMIRQ (decimal digits) when set,
// else the usual address and line of port n.
struct PortWiring {
    uint16_t base;
    uint8_t irq;
};
PortWiring port_wiring(int n);

class PcHardware : public Hardware {
public:
    explicit PcHardware(bool synchronous);
    ~PcHardware() override = default;

    uint8_t port_in(uint16_t port) override;
    void port_out(uint16_t port, uint8_t value) override;
    InterruptHandler get_vector(uint8_t number) override;
    void set_vector(uint8_t number, InterruptHandler handler) override;
    uint16_t disable() override;
    void restore(uint16_t flags) override;
    void enable() override;
    bool interrupts_enabled() override;
    void int14(Regs86& regs) override;
    void lend_line(int port) override;
    void take_line_back(int port) override;
    std::string_view line_fault(int port) override;
    LineCharsetHint line_charset_hint(int port) override;
    void set_line_charset(int port, LineCharset charset) override;

    // Port n (1..8), its wiring fixed on first use.
    ComPort& com(int n);
    // The driver that INT 14h finds.
    FossilConfig fossil_config;
    uint8_t pic_mask();
    uint8_t pic_in_service();

protected:
    // Opens what port n is wired to; called once, before the port's first
    // use, with no lock held.
    virtual void open_line(ComPort&) {}
    // The main program changed something the hardware thread must see.
    virtual void poke() {}
    // Carries the far side of a line along (the sim records what went out);
    // device lock held.  True when it moved something.
    virtual bool carry_far_side(ComPort&) { return false; }

    // Moves bytes of one port as far as they go; device lock held.
    struct Moved {
        bool received = false;
        bool sent = false;
        bool signals = false;
        bool any() const { return received || sent || signals; }
    };
    Moved pump_port_locked(ComPort& p);
    // The IRQ that would be delivered now, or -1; device lock held.
    int deliverable_irq_locked();
    // Latches a request for every interrupt line that has risen since it
    // was last looked at (the 8259 is edge-triggered); device lock held.
    void sample_irqs_locked();
    // Takes the CPU and runs the handler of a deliverable IRQ; no lock
    // held.  False when nothing was deliverable once the CPU was had.
    bool run_interrupt();
    // The sim's synchronous delivery: every deliverable interrupt, while
    // interrupts are enabled.
    void deliver_pending();
    bool carrier_forced_off();

    std::mutex device_;
    ComPort ports_[8];
    std::atomic<std::thread::id> service_thread_{};  // the host's hardware thread
    // The hardware thread is about to sleep (device lock): a change by the
    // main program must poke it.
    bool service_waiting_ = false;
    // Counts the main program's changes (device lock), so that the thread
    // sees whether one came while it was busy.
    uint32_t main_changes_ = 0;

private:
    void wire_ports();
    ComPort* uart_at(uint16_t port);
    void ensure_open(ComPort& p);
    void after_access(bool changed, bool service_waiting);

    const bool synchronous_;
    std::atomic<bool> wired_{false};
    std::mutex cpu_;
    std::atomic<std::thread::id> cpu_owner_{};
    std::atomic<bool> in_handler_{false};
    bool delivering_ = false;
    std::atomic<InterruptHandler> vectors_[256];
    uint8_t imr_ = 0xB8;  // as the BIOS leaves it: timer, keyboard, cascade, floppy enabled
    uint8_t isr_ = 0;
    uint8_t irr_ = 0;        // requests latched, not yet delivered
    uint8_t irq_level_ = 0;  // the interrupt lines as last seen
    uint8_t live_ = 0;       // ports whose registers were written (only they can interrupt)
    std::atomic<ComPort*> last_uart_{nullptr};
};

}  // namespace platform
