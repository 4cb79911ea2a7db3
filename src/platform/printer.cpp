// The host's printer ports (INT 17h): port n writes to the device or file
// that the environment variable LPTn+1 names, appending; a port without
// one answers with a time-out, as a PC with nothing attached does.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host_services.h"

namespace platform::host {

namespace {

constexpr uint8_t status_time_out = 0x01;
constexpr uint8_t status_io_error = 0x08;
constexpr uint8_t status_ready = 0x90;  // selected, not busy
constexpr int port_count = 3;

class HostPrinter : public Printer {
public:
    ~HostPrinter() override {
        for (Port& p : ports_)
            if (p.fd >= 0) ::close(p.fd);
    }

    uint8_t print_char(uint8_t port, uint8_t ch) override {
        if (port >= port_count) return status_time_out;
        Port& p = ports_[port];
        char name[] = "LPT1";
        name[3] = char('1' + port);
        std::optional<std::string_view> target = host_environment()->get(name);
        if (!target || target->empty()) return status_time_out;
        if (p.fd < 0 || p.target != *target) {
            if (p.fd >= 0) ::close(p.fd);
            p.target.assign(*target);
            p.fd = ::open(p.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
            if (p.fd < 0) return status_io_error | status_time_out;
        }
        ssize_t n;
        do n = ::write(p.fd, &ch, 1);
        while (n < 0 && errno == EINTR);
        return n == 1 ? status_ready : status_io_error;
    }

private:
    struct Port {
        int fd = -1;
        std::string target;
    };
    Port ports_[port_count];
};

}  // namespace

Printer* host_printer() {
    static HostPrinter printer;
    return &printer;
}

}  // namespace platform::host
