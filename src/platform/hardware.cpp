// The hardware accessor: the installed machine, or the host's made on first
// use.
#include "platform/hardware.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// A PC with no serial line wired: ports read FFh, the vectors are a table,
// the interrupt flag is a lock the disabling thread holds.
class BarePc : public Hardware {
public:
    uint8_t port_in(uint16_t port) override {
        if (port == 0x21) return imr_;
        return 0xFF;
    }
    void port_out(uint16_t port, uint8_t value) override {
        if (port == 0x21) imr_ = value;
    }
    InterruptHandler get_vector(uint8_t number) override { return vectors_[number]; }
    void set_vector(uint8_t number, InterruptHandler handler) override { vectors_[number] = handler; }
    uint16_t disable() override {
        if (owner_.load() == std::this_thread::get_id()) return 0;
        cpu_.lock();
        owner_.store(std::this_thread::get_id());
        return interrupt_flag;
    }
    void restore(uint16_t flags) override {
        if ((flags & interrupt_flag) != 0) enable();
    }
    void enable() override {
        if (owner_.load() != std::this_thread::get_id()) return;
        owner_.store(std::thread::id());
        cpu_.unlock();
    }
    bool interrupts_enabled() override { return owner_.load() != std::this_thread::get_id(); }
    void int14(Regs86&) override {}

private:
    std::mutex cpu_;
    std::atomic<std::thread::id> owner_{};
    uint8_t imr_ = 0xB8;
    InterruptHandler vectors_[256] = {};
};

std::atomic<Hardware*> g_installed{nullptr};

}  // namespace

Hardware& hardware() {
    Hardware* hw = g_installed.load();
    if (hw != nullptr) return *hw;
    static BarePc host;
    return host;
}

void set_hardware(Hardware* hw) { g_installed.store(hw); }
Hardware* installed_hardware() { return g_installed.load(); }

}  // namespace platform
