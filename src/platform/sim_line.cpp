// The sim machine's serial hardware: the shared PC emulation run
// synchronously, with the far side of each line in the test's hands.
#include "platform/sim_line.h"

#include "platform/pc_hardware.h"

namespace platform::sim {

class SimHardware : public PcHardware {
public:
    explicit SimHardware(Machine& machine) : PcHardware(true), machine_(machine) {}

    // Runs f on port n's line with the device lock held, then lets the
    // bytes move and the interrupts come.
    template <class F>
    void change(ComPort& p, F f) {
        {
            DeviceGuard lock(device_);
            f(p.line);
            pump_port_locked(p);
        }
        deliver_pending();
    }

    SimLine* lines[8] = {};

protected:
    // The far side: the door's bytes taken as sent (and shown to the
    // caller's terminal, whose answers join the caller's bytes), the
    // caller's fed in as room appears, DTR's changes noted.
    bool carry_far_side(ComPort& p) override {
        SimLine* l = lines[p.number - 1];
        if (l == nullptr || p.lent) return false;  // a program has the line
        bool moved = false;
        LineState& line = p.line;
        std::size_t fresh = l->sent_.size();
        while (line.tx_size() > 0) {
            l->sent_ += char(line.tx_take());
            moved = true;
        }
        if (l->terminal_ && l->sent_.size() > fresh) {
            std::string answer = l->terminal_(std::string_view(l->sent_).substr(fresh));
            l->incoming_ += answer;
            l->incoming_errors_.insert(l->incoming_errors_.end(), answer.size(), uint8_t(0));
        }
        while (l->incoming_first_ < l->incoming_.size() && line.rx_free() > 0) {
            line.deliver(uint8_t(l->incoming_[l->incoming_first_]), l->incoming_errors_[l->incoming_first_]);
            ++l->incoming_first_;
            moved = true;
        }
        if (l->incoming_first_ == l->incoming_.size()) {
            l->incoming_.clear();
            l->incoming_errors_.clear();
            l->incoming_first_ = 0;
        }
        if (line.dtr != l->last_dtr_) {
            l->last_dtr_ = line.dtr;
            l->dtr_changes_.emplace_back(machine_.now_ms(), line.dtr);
        }
        return moved;
    }

private:
    Machine& machine_;
};

// ---- SimLine

// Bytes from the caller.
void SimLine::send(std::string_view bytes) {
    incoming_.append(bytes);
    incoming_errors_.insert(incoming_errors_.end(), bytes.size(), uint8_t(0));
    changed();
}

// One byte from the caller with line-error bits.
void SimLine::send_with_errors(uint8_t byte, uint8_t errors) {
    incoming_ += char(byte);
    incoming_errors_.push_back(errors);
    changed();
}

// What the door sent, taken.
std::string SimLine::take_sent() {
    std::string s;
    s.swap(sent_);
    return s;
}

// Lets the bytes move and the interrupts come.
void SimLine::changed() {
    hw_->change(*port_, [](LineState&) {});
}

// The carrier.
void SimLine::set_dcd(bool on) {
    hw_->change(*port_, [on](LineState& l) {
        l.dcd = on;
        ++l.changes;
    });
}

// Clear to send.
void SimLine::set_cts(bool on) {
    hw_->change(*port_, [on](LineState& l) {
        l.cts = on;
        ++l.changes;
    });
}

// Data set ready.
void SimLine::set_dsr(bool on) {
    hw_->change(*port_, [on](LineState& l) {
        l.dsr = on;
        ++l.changes;
    });
}

// The ring indicator.
void SimLine::set_ri(bool on) {
    hw_->change(*port_, [on](LineState& l) {
        l.ri = on;
        ++l.changes;
    });
}

bool SimLine::dtr() const { return port_->line.dtr; }
bool SimLine::rts() const { return port_->line.rts; }

// The caller hangs up.
void SimLine::hang_up() {
    hw_->change(*port_, [](LineState& l) { l.set_connected(false); });
}

// The line takes no more output, or takes it again.
void SimLine::hold_output(bool held) {
    held_ = held;
    hw_->change(*port_, [held](LineState& l) { l.tx_limit = held ? 0 : LineState::buffer_size; });
}

// The modem's manner in command state.
void SimLine::set_modem(bool echo, bool answers, const char* answer) {
    hw_->change(*port_, [echo, answers, answer](LineState& l) {
        l.modem_echo = echo;
        l.modem_answers = answers;
        l.modem_answer = answer;
    });
}

// Whether dropping DTR hangs the line up.
void SimLine::set_dtr_hangs_up(bool yes) {
    hw_->change(*port_, [yes](LineState& l) { l.network = yes; });
}

// Whether a modem is behind the line.
void SimLine::set_modem_line(bool yes) {
    hw_->change(*port_, [yes](LineState& l) { l.modem = yes; });
}

void SimLine::set_terminal(std::function<std::string(std::string_view)> terminal) { terminal_ = std::move(terminal); }

LineCharset SimLine::charset() const { return port_->charset; }

// What a telnet client settles, kept on the port as the host's lines keep it.
void SimLine::settle_charset(LineCharset charset) {
    ComPort& p = *port_;
    hw_->change(p, [&p, charset](LineState&) {
        p.charset_settled = true;
        p.settled_charset = charset;
    });
}

LineState& SimLine::state() { return port_->line; }

// Whether the door has lent the line to an external program just now.
bool SimLine::lent() const { return port_->lent; }

// ---- SimSerial

SimSerial::SimSerial(Machine& machine) : hw_(std::make_unique<SimHardware>(machine)) {
    previous_ = installed_hardware();
    set_hardware(hw_.get());
}

SimSerial::~SimSerial() { set_hardware(previous_); }

// A caller wired to port n, connected.
SimLine& SimSerial::line(int n) {
    if (n < 1) n = 1;
    if (n > 8) n = 8;
    if (!lines_[n - 1]) {
        auto l = std::make_unique<SimLine>();
        ComPort& p = hw_->com(n);
        l->hw_ = hw_.get();
        l->port_ = &p;
        p.has_line = true;
        hw_->lines[n - 1] = l.get();
        lines_[n - 1] = std::move(l);
        hw_->change(p, [](LineState& s) {
            s.network = true;
            s.modem = true;
            s.cts = true;
            s.dsr = true;
            s.set_connected(true);
        });
    }
    return *lines_[n - 1];
}

FossilConfig& SimSerial::fossil() { return hw_->fossil_config; }
Uart16550& SimSerial::uart(int n) { return hw_->com(n).uart; }
FossilDriver& SimSerial::fossil_driver(int n) { return hw_->com(n).fossil; }
uint16_t SimSerial::uart_base(int n) { return hw_->com(n).base; }
uint8_t SimSerial::pic_mask() { return hw_->pic_mask(); }
uint8_t SimSerial::pic_in_service() { return hw_->pic_in_service(); }
InterruptHandler SimSerial::vector(uint8_t number) { return hw_->get_vector(number); }
Hardware& SimSerial::hardware() { return *hw_; }

}  // namespace platform::sim
