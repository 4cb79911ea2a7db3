// The host's file and memory services: the shared DOS implementations,
// with the process's own current directory and environment.
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/host_services.h"

namespace platform::host {

Dos* host_dos() {
    static DosFiles dos(host_environment(), true);
    return &dos;
}

Memory* host_memory() {
    static DosMemory memory;
    return &memory;
}

}  // namespace platform::host
