// The emulated PC's ports, vectors and interrupt flag, and the accessor that
// gives the door the installed machine (the host's, made on first use,
// unless a sim one is set).
#include "platform/hardware.h"

#include <optional>
#include <string_view>

#include "platform/host_lines.h"
#include "platform/pc_hardware.h"
#include "platform/platform.h"
#include "platform/key_path.h"

namespace platform {

namespace {

std::atomic<Hardware*> g_installed{nullptr};

// This thread's id, looked up once.
std::thread::id this_thread_id() {
    thread_local const std::thread::id id = std::this_thread::get_id();
    return id;
}

constexpr uint16_t pic_command_port = 0x20;
constexpr uint16_t pic_mask_port = 0x21;

struct PortDefault {
    uint16_t base;
    uint8_t irq;
};
constexpr PortDefault defaults[9] = {
    {0, 0}, {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}, {0, 0}, {0, 0}, {0x2E8, 5}, {0x3E8, 5},
};

// The decimal number formed by the digits of an environment value (other
// characters ignored), 0 when unset or without digits.
uint16_t env_digits(std::string_view name) {
    std::optional<std::string_view> value = env().get(name);
    if (!value) return 0;
    uint32_t v = 0;
    for (char c : *value)
        if (c >= '0' && c <= '9') v = v * 10 + uint32_t(c - '0');
    return uint16_t(v & 0xFFFF);
}

}  // namespace

namespace detail {
std::atomic<Hardware*> hardware_in_use{nullptr};
}

// The machine the serial driver talks to.
KEY_PATH Hardware& hardware() {
    Hardware* hw = g_installed.load(std::memory_order_acquire);
    if (hw == nullptr) hw = host::host_hardware();
    detail::hardware_in_use.store(hw, std::memory_order_release);
    return *hw;
}

void set_hardware(Hardware* hw) {
    g_installed.store(hw);
    detail::hardware_in_use.store(hw);
}
Hardware* installed_hardware() { return g_installed.load(); }

// Where port n's UART sits and which line it raises.
PortWiring port_wiring(int n) {
    PortWiring w{0, 0};
    if (n < 1 || n > 8) return w;
    uint16_t base = env_digits("COMBASE");
    uint16_t irq = env_digits("COMIRQ");
    w.base = base != 0 ? base : defaults[n].base;
    uint16_t line = irq != 0 ? irq : defaults[n].irq;
    w.irq = uint8_t(line > 255 ? 255 : line);
    if (w.base == 0 || w.irq == 0) w.base = 0;
    return w;
}

PcHardware::PcHardware(bool synchronous) : synchronous_(synchronous) {
    for (int n = 1; n <= 8; ++n) ports_[n - 1].number = n;
}

// Spins a little for a holder that is about to let go, then yields.
void ShortLock::wait() {
    for (int spins = 0; held_.load(std::memory_order_relaxed); ++spins) {
        if (spins >= 100) {
            std::this_thread::yield();
            continue;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

// Fixes where each port's UART sits; the environment is read once.
void PcHardware::wire_ports() {
    if (wired_.load()) return;
    for (int n = 1; n <= 8; ++n) {
        ComPort& p = ports_[n - 1];  // its number is set when the machine is made
        PortWiring w = port_wiring(n);
        p.base = w.base;
        p.irq = w.irq;
        port_line_bit_[n - 1] = w.irq <= 7 ? uint8_t(1u << w.irq) : 0;
    }
    wired_.store(true);
}

// Port n with its wiring fixed.
ComPort& PcHardware::com(int n) {
    wire_ports();
    last_uart_.store(nullptr);  // what is wired may change
    return ports_[(n < 1 ? 1 : n > 8 ? 8 : n) - 1];
}

// The UART an I/O address belongs to; a port with a line wins over one
// without when two share a base.
ComPort* PcHardware::find_uart(uint16_t port) {
    wire_ports();
    ComPort* found = nullptr;
    for (ComPort& p : ports_) {
        if (p.base == 0 || port < p.base || port > p.base + 7) continue;
        if (found == nullptr || (p.has_line && !found->has_line)) found = &p;
    }
    if (found != nullptr) last_uart_.store(found);
    return found;
}

// Opens what the port is wired to at the port's first use.
void PcHardware::ensure_open(ComPort& p) {
    if (p.opened.load()) return;
    p.opened.store(true);
    open_line(p);
}

// Why port n's line could not be made; empty when it could.
std::string_view PcHardware::line_fault(int n) {
    if (n < 1 || n > 8) return {};
    ComPort& p = com(n);
    ensure_open(p);
    return p.fault;
}

// Whether a modem is behind port n's line.
bool PcHardware::modem_line(int n) {
    if (n < 1 || n > 8) return false;
    ComPort& p = com(n);
    ensure_open(p);
    DeviceGuard lock(device_);
    return p.has_line && p.fault.empty() && p.line.modem;
}

// Whether port n's connection is gone for good.
bool PcHardware::line_closed(int n) {
    if (n < 1 || n > 8) return false;
    ComPort& p = com(n);
    ensure_open(p);
    DeviceGuard lock(device_);
    return p.has_line && p.fault.empty() && !p.line.connected();
}

// What port n's line knows of the caller's character set.
LineCharsetHint PcHardware::line_charset_hint(int n) {
    LineCharsetHint hint;
    if (n < 1 || n > 8) return hint;
    ComPort& p = com(n);
    ensure_open(p);
    DeviceGuard lock(device_);
    hint.line = p.has_line && p.fault.empty();
    hint.serial_port = !p.line.network;
    hint.settled = p.charset_settled;
    hint.charset = p.settled_charset;
    return hint;
}

// The caller's character set on port n's line from now on.
void PcHardware::set_line_charset(int n, LineCharset charset) {
    if (n < 1 || n > 8) return;
    ComPort& p = com(n);
    DeviceGuard lock(device_);
    p.charset = charset;
}

bool PcHardware::carrier_forced_off() { return process().hang_up_signalled(); }

// Lets the bytes of one port move as far as they go, then looks at the interrupt lines.
KEY_PATH PcHardware::Moved PcHardware::pump_port_locked(ComPort& p) {
    Moved total;
    bool transmit = transmitter_running();
    for (int round = 0; round < 64; ++round) {
        bool uart_line = !p.fossil.active();
        bool moved = false;
        total.signals |= p.uart.follow_signals(p.line);
        if (uart_line) {
            bool received = p.uart.pull_received(p.line);
            bool sent = transmit && p.uart.push_sent(p.line);
            total.received |= received;
            total.sent |= sent;
            // A modem in command state answers what it was sent at once.
            moved = sent && p.line.rx_ready();
        }
        FossilDriver::Moved f = p.fossil.pump(p.line);
        total.received |= f.received;
        total.sent |= f.sent;
        total.fossil |= f.received || f.sent;
        // Bytes going one way can let more move (the far side takes or
        // gives, a modem in command state echoes what it was sent).
        if (!carry_far_side(p) && !moved && !f.received && !f.sent) break;
    }
    sample_port_locked(p);
    return total;
}

// Follows a UART's interrupt output into the 8259's requests after an
// access to its port: only a change of that output can change what the
// 8259 sees.
KEY_PATH void PcHardware::sample_port_locked(ComPort& p) {
    int i = p.number - 1;
    bool asserted = (live_ & (1u << i)) != 0 && p.irq <= 7 && p.uart.irq_asserted();
    uint8_t bit = uint8_t(1u << i);
    if (asserted == ((raised_ports_ & bit) != 0)) return;
    raised_ports_ = asserted ? uint8_t(raised_ports_ | bit) : uint8_t(raised_ports_ & ~bit);
    latch_requests_locked();
}

// The interrupt lines from the UARTs' outputs as last sampled: a line that
// rose latches a request, one that fell takes its unserved request away.
KEY_PATH void PcHardware::latch_requests_locked() {
    uint8_t lines = 0;
    for (unsigned raised = raised_ports_; raised != 0; raised &= raised - 1)
        lines = uint8_t(lines | port_line_bit_[__builtin_ctz(raised)]);
    irr_ = uint8_t(irr_ | (lines & ~irq_level_));
    irr_ = uint8_t(irr_ & lines);
    irq_level_ = lines;
    note_due_locked();
}

// The highest request that is unmasked and not held off by a level in service.
int PcHardware::deliverable_irq_locked() const {
    unsigned requested = unsigned(irr_ & ~imr_);
    if (requested == 0) return -1;
    int irq = __builtin_ctz(requested);
    // This or a higher level is still being served.
    if (isr_ != 0 && __builtin_ctz(unsigned(isr_)) <= irq) return -1;
    return irq;
}

KEY_PATH void PcHardware::note_due_locked() { irq_due_.store(deliverable_irq_locked() >= 0, std::memory_order_release); }

// Runs the installed handler of the request due, as the processor would: interrupts disabled, the level in service.
KEY_PATH bool PcHardware::run_interrupt(bool wait) {
    if (wait) {
        cpu_.lock();
    } else if (!cpu_.try_lock()) {
        return false;
    }
    cpu_owner_.store(this_thread_id(), std::memory_order_relaxed);
    int irq;
    {
        // The handler runs holding the device: its register accesses, a
        // few for every FIFO's worth of bytes, take no lock of their own,
        // and the lines move on once it has done.
        DeviceGuard lock(device_);
        irq = deliverable_irq_locked();
        if (irq >= 0) {
            isr_ = uint8_t(isr_ | (1u << irq));
            irr_ = uint8_t(irr_ & ~(1u << irq));
            note_due_locked();
            in_handler_.store(true, std::memory_order_relaxed);
            InterruptHandler handler = vectors_[8 + irq].load();
            if (handler != nullptr) {
                handler();
            } else {
                // No handler installed: the BIOS's own ends the interrupt.
                isr_ = uint8_t(isr_ & ~(1u << irq));
                note_due_locked();
            }
            in_handler_.store(false, std::memory_order_relaxed);
        }
    }
    cpu_owner_.store(std::thread::id(), std::memory_order_relaxed);
    cpu_.unlock();
    return irq >= 0;
}

// Every interrupt that is due, at once, in this thread.
KEY_PATH void PcHardware::deliver_pending() {
    thread_local bool delivering = false;
    if (delivering) return;
    delivering = true;
    // A handler that never clears its cause would keep the line up for
    // ever; the bound keeps a faulty handler from hanging the machine.
    for (int n = 0; n < 1000000 && interrupt_due() && interrupts_enabled(); ++n)
        if (!run_interrupt()) break;
    delivering = false;
}

// After a register access: what it made deliverable is taken at once when
// this thread has interrupts enabled.
KEY_PATH void PcHardware::after_access() {
    if (interrupt_due() && interrupts_enabled()) deliver_pending();
}

// IN: the 8259 or a UART register.
KEY_PATH uint8_t PcHardware::port_in(uint16_t port) {
    if (port == pic_mask_port) return pic_mask();
    if (port == pic_command_port) return pic_in_service();
    ComPort* p = uart_at(port);
    if (p == nullptr) return 0xFF;
    ensure_open(*p);
    uint8_t offset = uint8_t((port - p->base) & 7);
    bool forced_off = offset == Uart16550::msr && carrier_forced_off();
    uint8_t value;
    {
        // Every change of a line is followed when it happens, so the
        // registers are up to date here.  Only a byte taken from the
        // receive FIFO lets more move (the next byte into its place).
        DeviceGuard lock(device_);
        if (offset == Uart16550::msr && forced_off != p->uart.carrier_forced_off()) {
            p->uart.set_carrier_forced_off(forced_off);
            p->uart.follow_signals(p->line);
        }
        bool changes;
        value = p->uart.read(offset, p->line, changes);
        // The read is seen by the 8259 first (a line that falls and rises
        // again with the next byte is a new request); a byte taken from the
        // receive FIFO lets the next one in.
        if (changes) sample_port_locked(*p);
        if (changes && offset == Uart16550::rbr_thr) {
            ++data_moves_;
            pump_port_locked(*p);
        }
    }
    after_access();
    return value;
}

// OUT: the 8259 (mask, end of interrupt) or a UART register.
KEY_PATH void PcHardware::port_out(uint16_t port, uint8_t value) {
    if (port == pic_mask_port || port == pic_command_port) {
        {
            DeviceGuard lock(device_);
            if (port == pic_mask_port) {
                imr_ = value;
            } else if (value == 0x20) {
                // Non-specific end of interrupt: the highest level in service.
                for (int irq = 0; irq < 8; ++irq)
                    if ((isr_ & (1u << irq)) != 0) {
                        isr_ = uint8_t(isr_ & ~(1u << irq));
                        break;
                    }
            } else if ((value & 0xF8) == 0x60) {
                isr_ = uint8_t(isr_ & ~(1u << (value & 7)));  // specific end of interrupt
            }
            // The interrupt lines are as they were; only what may be delivered changed.
            note_due_locked();
        }
        after_access();
        return;
    }
    ComPort* p = uart_at(port);
    if (p == nullptr) return;
    ensure_open(*p);
    uint8_t offset = uint8_t((port - p->base) & 7);
    {
        DeviceGuard lock(device_);
        live_ = uint8_t(live_ | (1u << (p->number - 1)));
        // What the UART still holds goes onto the line before a change of
        // the modem control or the FIFOs takes effect.
        if ((offset == Uart16550::mcr || offset == Uart16550::iir_fcr) && !p->fossil.active())
            p->uart.push_sent(p->line);
        p->uart.write(offset, value, p->line);
        if (offset == Uart16550::rbr_thr) ++data_moves_;
        if (offset == Uart16550::rbr_thr || offset == Uart16550::mcr || offset == Uart16550::iir_fcr)
            pump_port_locked(*p);
        else
            sample_port_locked(*p);
        line_work_locked(*p);
    }
    after_access();
}

// REP OUTSB: a UART's data register takes the bytes in one access.
KEY_PATH void PcHardware::port_out_string(uint16_t port, const uint8_t* bytes, std::size_t count) {
    ComPort* p = port == pic_mask_port || port == pic_command_port ? nullptr : uart_at(port);
    if (p == nullptr || ((port - p->base) & 7) != Uart16550::rbr_thr) {
        Hardware::port_out_string(port, bytes, count);
        return;
    }
    ensure_open(*p);
    {
        DeviceGuard lock(device_);
        live_ = uint8_t(live_ | (1u << (p->number - 1)));
        ++data_moves_;
        // With the transmitter running, bytes the line takes at once pass
        // the FIFO, as the pump's first round would move them; where no
        // byte from the caller waits to come in, that round has nothing
        // else to do but follow the signals and let the far side move.
        if (transmitter_running() && !p->fossil.active() && !p->line.rx_ready() &&
            p->uart.write_through(bytes, count, p->line)) {
            p->uart.follow_signals(p->line);
            if (carry_far_side(*p))
                pump_port_locked(*p);
            else
                sample_port_locked(*p);
        } else {
            p->uart.write_block(bytes, count);
            pump_port_locked(*p);
        }
        line_work_locked(*p);
    }
    after_access();
}

// INT 21h 35h.
InterruptHandler PcHardware::get_vector(uint8_t number) { return vectors_[number].load(); }

// INT 21h 25h.
void PcHardware::set_vector(uint8_t number, InterruptHandler handler) {
    vectors_[number].store(handler);
    after_access();
}

// PUSHF and CLI: the CPU lock taken unless this thread holds it already.
// Who holds it is read only by threads asking whether it is they, so the
// lock alone orders everything else.
KEY_PATH uint16_t PcHardware::disable() {
    if (cpu_owner_.load(std::memory_order_relaxed) == this_thread_id()) return 0;
    cpu_.lock();
    cpu_owner_.store(this_thread_id(), std::memory_order_relaxed);
    return interrupt_flag;
}

// POPF: interrupts back on only if they were on.
KEY_PATH void PcHardware::restore(uint16_t flags) {
    if ((flags & interrupt_flag) != 0) enable();
}

// STI: the CPU lock given up.
KEY_PATH void PcHardware::enable() {
    if (cpu_owner_.load(std::memory_order_relaxed) != this_thread_id()) return;
    // Interrupts do not nest here: a handler's STI changes nothing.
    if (in_handler_.load(std::memory_order_relaxed)) return;
    cpu_owner_.store(std::thread::id(), std::memory_order_relaxed);
    cpu_.unlock();
    // A request that came while interrupts were off is taken now.
    if (interrupt_due()) deliver_pending();
}

// Whether this thread runs with interrupts enabled.
KEY_PATH bool PcHardware::interrupts_enabled() { return cpu_owner_.load(std::memory_order_relaxed) != this_thread_id(); }

// The 8259's mask register.
uint8_t PcHardware::pic_mask() {
    DeviceGuard lock(device_);
    return imr_;
}

// The 8259's levels in service.
uint8_t PcHardware::pic_in_service() {
    DeviceGuard lock(device_);
    return isr_;
}

// INT 14h for port DX + 1.  Function 02h waits here, giving up the time
// slice, until a byte is there or the carrier is gone.
void PcHardware::int14(Regs86& regs) {
    int n = int(regs.dx) + 1;
    if (n < 1 || n > 8) return;
    thread_local WatchedVariable nofossil("NOFOSSIL");
    if (is_on(nofossil.get())) return;
    ComPort& p = com(n);
    ensure_open(p);
    if (regs.ah() == 0x02) {
        for (;;) {
            bool ready;
            bool forced_off = carrier_forced_off();
            {
                DeviceGuard lock(device_);
                pump_port_locked(p);
                ready = !p.fossil.input_empty() || !p.fossil.active() || !p.line.dcd || forced_off;
            }
            if (ready) break;
            clock().release_time_slice();
        }
    }
    bool carrier = !carrier_forced_off();
    {
        DeviceGuard lock(device_);
        p.fossil.call(regs, p.line, fossil_config, carrier && p.line.dcd);
        pump_port_locked(p);
        line_work_locked(p);
    }
    after_access();
}

// Marks port n's line as an external program's: the far side no longer
// feeds the door nor takes its bytes.
void PcHardware::lend_line(int n) {
    if (n < 1 || n > 8) return;
    ComPort& p = com(n);
    DeviceGuard lock(device_);
    p.lent = true;
}

// The door has port n's line again: what the caller sent meanwhile and
// the program left unread moves on to the door.
void PcHardware::take_line_back(int n) {
    if (n < 1 || n > 8) return;
    ComPort& p = com(n);
    {
        DeviceGuard lock(device_);
        p.lent = false;
        pump_port_locked(p);
        line_work_locked(p);
    }
    after_access();
}

}  // namespace platform
