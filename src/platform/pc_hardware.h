// The emulated PC behind the Hardware interface, shared by the host and the
// sim machines: the 8259 at 20h/21h, the interrupt vectors, the interrupt
// flag, a 16550 at the base of each COM port and the FOSSIL driver on
// INT 14h, each port wired to its line.
//
// Two locks: the CPU lock is held by whoever has interrupts disabled (the
// main program between disable and restore, or an interrupt handler while
// it runs); the device lock guards the registers and the lines for the
// length of one access, or of a handler's run.  The CPU lock is always
// taken first.
//
// An interrupt is taken the moment it may be, by the thread that makes it
// possible: after a port access or an STI with interrupts enabled, in the
// thread that did it (as a processor takes a pending interrupt after the
// instruction).  The sim machine's far side moves bytes at once; the host's
// is served in passes (service_pass in lines.cpp), during which the
// transmitters run; between passes what the door sends waits in the UART.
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

// A lock held only for short sections (one register access, one move of a
// line's bytes, the main program's few steps with interrupts disabled), so
// it is taken with one atomic exchange; a thread that finds it held spins
// briefly, then yields until it is free.
class ShortLock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire)) wait();
    }
    bool try_lock() { return !held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire); }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    void wait();
    std::atomic<bool> held_{false};
};
// The device lock: a short lock its holder may take again, so that an
// interrupt handler, which runs holding it, reaches the registers without
// an atomic exchange at every access.  Who holds it is read only by threads
// asking whether it is they.
class DeviceLock {
public:
    void lock() {
        if (owner_.load(std::memory_order_relaxed) == self()) {
            ++depth_;
            return;
        }
        held_.lock();
        owner_.store(self(), std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ > 0) return;
        owner_.store(nullptr, std::memory_order_relaxed);
        held_.unlock();
    }

private:
    static const void* self() {
        static thread_local const char marker = 0;
        return &marker;
    }
    ShortLock held_;
    std::atomic<const void*> owner_{nullptr};
    int depth_ = 0;
};
using DeviceGuard = std::lock_guard<DeviceLock>;

// The large buffers of a port's line and FOSSIL driver, kept apart from the
// port's small state.
struct PortStore {
    LineState::Store line_rx, line_tx;
    FossilDriver::Store fossil_in, fossil_out;
};

struct ComPort {
    // A port whose buffers are kept in store.
    explicit ComPort(PortStore& store)
        : line(store.line_rx, store.line_tx), fossil(store.fossil_in, store.fossil_out) {}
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
    Uart16550 uart;
    LineState line;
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
    void port_out_string(uint16_t port, const uint8_t* bytes, std::size_t count) override;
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
    bool modem_line(int port) override;
    bool line_closed(int port) override;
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
    // Carries the far side of a line along (the sim records what went out);
    // device lock held.  True when it moved something.
    virtual bool carry_far_side(ComPort&) { return false; }
    // A port access left something for the far side to carry (bytes in the
    // UART or on the line, a modem-control change); device lock held.
    virtual void line_work_locked(ComPort&) {}

    // Moves bytes of one port as far as they go; device lock held.
    struct Moved {
        bool received = false;  // bytes from the line into the UART or the FOSSIL driver
        bool sent = false;      // bytes from the UART or the FOSSIL driver onto the line
        bool signals = false;   // a modem status bit changed
        bool fossil = false;    // the FOSSIL driver's buffers moved
    };
    Moved pump_port_locked(ComPort& p);
    // Whether the transmitters hand what they hold to the lines now: always
    // on the sim machine, during a service pass on the host; device lock.
    bool transmitter_running() const { return synchronous_ || servicing_ > 0; }
    // The IRQ that would be delivered now, or -1; device lock held.
    int deliverable_irq_locked() const;
    // Follows port p's UART interrupt output into the 8259: a line that
    // rose latches a request, one that fell takes its unserved request away
    // (the 8259 is edge-triggered), and whether one is deliverable is
    // noted; device lock held.  Every access and every move of a port's
    // bytes calls it for that port.
    void sample_port_locked(ComPort& p);
    void latch_requests_locked();
    // Takes the CPU and runs the handler of a deliverable IRQ; no lock
    // held.  False when nothing was deliverable once the CPU was had, or,
    // with wait false, when another thread held the CPU.
    bool run_interrupt(bool wait = true);
    // Every deliverable interrupt, while this thread has interrupts
    // enabled; no lock held.
    void deliver_pending();
    // Whether an interrupt is deliverable (read without a lock).
    bool interrupt_due() const { return irq_due_.load(std::memory_order_acquire); }
    bool carrier_forced_off();

    DeviceLock device_;
    // Service passes under way (device lock): the transmitters run.
    int servicing_ = 0;
    // Counts the bytes taken from and given to the UARTs' data registers
    // (device lock): a pass in which the handler moved none changed
    // nothing the door's rings show.
    uint32_t data_moves_ = 0;

private:
    void wire_ports();
    // The UART an I/O address belongs to: the last one asked for, else a search.
    ComPort* uart_at(uint16_t port) {
        ComPort* last = last_uart_.load(std::memory_order_acquire);
        if (last != nullptr && uint16_t(port - last->base) <= 7) return last;
        return find_uart(port);
    }
    ComPort* find_uart(uint16_t port);
    void ensure_open(ComPort& p);
    // After a port access: the interrupt it made deliverable is taken.
    void after_access();
    // Recomputes whether a request is deliverable; device lock held.
    void note_due_locked();

    const bool synchronous_;
    std::atomic<bool> wired_{false};
    ShortLock cpu_;
    std::atomic<std::thread::id> cpu_owner_{};
    std::atomic<bool> in_handler_{false};
    std::atomic<bool> irq_due_{false};
    uint8_t imr_ = 0xB8;  // as the BIOS leaves it: timer, keyboard, cascade, floppy enabled
    uint8_t isr_ = 0;
    uint8_t irr_ = 0;        // requests latched, not yet delivered
    uint8_t irq_level_ = 0;  // the interrupt lines as last seen
    uint8_t live_ = 0;       // ports whose registers were written (only they can interrupt)
    // The ports whose UART interrupt output is up as the 8259 last saw it,
    // and the 8259 input each port reaches (0 for none), kept beside the
    // 8259 so that following the lines touches none of the ports' large
    // buffers (device lock).
    uint8_t raised_ports_ = 0;
    uint8_t port_line_bit_[8] = {};
    std::atomic<ComPort*> last_uart_{nullptr};
    std::atomic<InterruptHandler> vectors_[256];

protected:
    // The ports, then their buffers: the buffers are large and written only
    // where a line uses them, so the ports' small state and everything above
    // stays together in a few pages.
    ComPort ports_[8]{ComPort(stores_[0]), ComPort(stores_[1]), ComPort(stores_[2]), ComPort(stores_[3]),
                      ComPort(stores_[4]), ComPort(stores_[5]), ComPort(stores_[6]), ComPort(stores_[7])};

private:
    PortStore stores_[8];
};

}  // namespace platform
