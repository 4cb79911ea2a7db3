// The service table: which clock, environment, files, memory, process,
// printer and console the door talks to.  The door installs the host ones
// at start-up; the sim machine swaps in its own.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host_console.h"
#include "platform/host_services.h"
#include "platform/service_table.h"
#include "platform/key_path.h"

namespace platform {

namespace {

ServiceSet& services() {
    static ServiceSet s;
    return s;
}

// A service asked for before any was installed: a start-up fault.
template <class T>
T& need(T* service, const char* name) {
    if (service == nullptr) {
        std::fprintf(stderr, "platform service not installed: %s\n", name);
        std::abort();
    }
    return *service;
}

}  // namespace

// The clock service in use.
KEY_PATH Clock& clock() { return need(services().clock, "clock"); }
// The environment service in use.
KEY_PATH Environment& env() { return need(services().env, "environment"); }
// The DOS file service in use.
Dos& dos() { return need(services().dos, "dos"); }
// The DOS memory service in use.
Memory& memory() { return need(services().memory, "memory"); }
// The process service in use.
KEY_PATH Process& process() { return need(services().process, "process"); }
// The printer service in use.
Printer& printer() { return need(services().printer, "printer"); }
// The console service in use.
KEY_PATH Console& console() { return need(services().console, "console"); }

void set_clock(Clock* c) { services().clock = c; }
void set_env(Environment* e) { services().env = e; }
void set_dos(Dos* d) { services().dos = d; }
void set_memory(Memory* m) { services().memory = m; }
void set_process(Process* p) { services().process = p; }
void set_printer(Printer* p) { services().printer = p; }
void set_console(Console* c) { services().console = c; }

ServiceSet installed_services() { return services(); }
void install_services(const ServiceSet& set) { services() = set; }

// Chooses the real machine's services for the door's run.  The process
// comes first so that its signal handling is in place before the console
// takes the terminal.
void install_host(int argc, char** argv) {
    set_env(host::host_environment());
    set_process(host::host_process(argc, argv));
    set_clock(host::host_clock());
    set_dos(host::host_dos());
    set_memory(host::host_memory());
    set_printer(host::host_printer());
    set_console(host::make_host_console());
}

bool host_terminal_present() { return host::terminal_present(); }

}  // namespace platform
