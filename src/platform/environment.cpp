// The environment variables: the process's own on the host, a table on
// the sim machine.  A lookup allocates nothing.
#include "platform/environment.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host_services.h"

namespace platform {

std::optional<std::string_view> SimEnvironment::get(std::string_view name) {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return std::string_view(it->second);
}

void SimEnvironment::set(std::string_view name, std::string_view value) {
    auto it = vars_.find(name);
    if (it == vars_.end())
        vars_.emplace(std::string(name), std::string(value));
    else
        it->second.assign(value);
}

void SimEnvironment::unset(std::string_view name) {
    auto it = vars_.find(name);
    if (it != vars_.end()) vars_.erase(it);
}

namespace host {

namespace {

constexpr size_t max_name = 255;

// Copies a name into a NUL-terminated buffer; false when it cannot be a
// variable's name (too long, or holding "=" or a NUL).
bool terminated(std::string_view name, char (&buf)[max_name + 1]) {
    if (name.empty() || name.size() > max_name) return false;
    if (name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    std::memcpy(buf, name.data(), name.size());
    buf[name.size()] = 0;
    return true;
}

class HostEnvironment : public Environment {
public:
    std::optional<std::string_view> get(std::string_view name) override {
        char buf[max_name + 1];
        if (!terminated(name, buf)) return std::nullopt;
        const char* value = std::getenv(buf);
        if (value == nullptr) return std::nullopt;
        return std::string_view(value);
    }

    void set(std::string_view name, std::string_view value) override {
        char buf[max_name + 1];
        if (!terminated(name, buf)) return;
        std::string v(value.substr(0, value.find('\0')));
        ::setenv(buf, v.c_str(), 1);
    }

    void unset(std::string_view name) override {
        char buf[max_name + 1];
        if (!terminated(name, buf)) return;
        ::unsetenv(buf);
    }
};

}  // namespace

Environment* host_environment() {
    static HostEnvironment env;
    return &env;
}

}  // namespace host

}  // namespace platform
