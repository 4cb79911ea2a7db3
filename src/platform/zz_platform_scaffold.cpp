// Temporary link scaffolding for the platform services still being
// written.  Every routine here is weak: the real one replaces it.
#include <cstdio>
#include <cstdlib>

#include "platform/host_console.h"
#include "platform/host_services.h"

namespace platform::host {

[[noreturn]] static void platform_missing(const char* name) {
    std::fprintf(stderr, "not built yet: %s\n", name);
    std::abort();
}

__attribute__((weak)) Environment* host_environment() { platform_missing("host_environment"); }
__attribute__((weak)) Clock* host_clock() { platform_missing("host_clock"); }
__attribute__((weak)) Dos* host_dos() { platform_missing("host_dos"); }
__attribute__((weak)) Memory* host_memory() { platform_missing("host_memory"); }
__attribute__((weak)) Process* host_process(int, char**) { platform_missing("host_process"); }
__attribute__((weak)) Printer* host_printer() { platform_missing("host_printer"); }
__attribute__((weak)) Console* make_host_console() { platform_missing("make_host_console"); }
__attribute__((weak)) void console_suspend() { platform_missing("console_suspend"); }
__attribute__((weak)) void console_resume() { platform_missing("console_resume"); }

}  // namespace platform::host
