// The installed services as a set, so that the sim machine can put back
// what was there before it.
#pragma once

#include "platform/platform.h"

namespace platform {

struct ServiceSet {
    Clock* clock = nullptr;
    Environment* env = nullptr;
    Dos* dos = nullptr;
    Memory* memory = nullptr;
    Process* process = nullptr;
    Printer* printer = nullptr;
    Console* console = nullptr;
};

ServiceSet installed_services();
void install_services(const ServiceSet& set);

}  // namespace platform
