// The host's serial hardware: the emulated PC with each COM port wired to
// what the environment variable COMn names, served by a hardware thread.
#pragma once

#include <memory>

#include "platform/hardware.h"

namespace platform::host {

// The process's own, made on first use (platform::hardware() without a sim
// machine installed); it is shut down at the end of the process.
Hardware* host_hardware();
// A separate instance reading the environment now (tests); its thread stops
// and its lines close when it is destroyed.
std::unique_ptr<Hardware> make_host_hardware();

}  // namespace platform::host
