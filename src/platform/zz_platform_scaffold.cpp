// Temporary link scaffolding for the host console while it is being
// written.  Every routine here is weak: the real one replaces it.
#include <cstdio>
#include <cstdlib>

#include "platform/host_console.h"

namespace platform::host {

[[noreturn]] static void platform_missing(const char* name) {
    std::fprintf(stderr, "not built yet: %s\n", name);
    std::abort();
}

__attribute__((weak)) Console* make_host_console() { platform_missing("make_host_console"); }
__attribute__((weak)) void console_suspend() { platform_missing("console_suspend"); }
__attribute__((weak)) void console_resume() { platform_missing("console_resume"); }

}  // namespace platform::host
