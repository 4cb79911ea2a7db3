// The host (real Linux) implementations of the platform services, one
// instance each for the life of the process.
#pragma once

#include "platform/platform.h"

namespace platform::host {

Environment* host_environment();
Clock* host_clock();
Dos* host_dos();
Memory* host_memory();
Process* host_process(int argc, char** argv);
Printer* host_printer();

// What an open descriptor is now (closed when it is not open).
DescriptorKind descriptor_kind(int fd);

// The event descriptor the signal handlers add to, so that the main
// thread's wait wakes; writing to it is safe in a signal handler.
int signal_wake_fd();

}  // namespace platform::host
