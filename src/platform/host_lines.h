// The host's serial hardware: the emulated PC with each COM port wired to
// what the environment variable COMn names, served by a hardware thread.
#pragma once

#include <memory>
#include <string>

#include "platform/hardware.h"

namespace platform::host {

// The process's own, made on first use (platform::hardware() without a sim
// machine installed); it is shut down at the end of the process.
Hardware* host_hardware();
// A separate instance reading the environment now (tests); its thread stops
// and its lines close when it is destroyed.
std::unique_ptr<Hardware> make_host_hardware();

// The caller's line the door has lent to an external program just now
// (Hardware::lend_line on the process's own hardware): its descriptor, to
// be the program's standard input and output, and the COMn variable that
// tells another door where its caller is (fd:0 or stdio, with telnet:
// kept; a device line names its device).  fd is -1 when no line is lent.
struct LentLine {
    int fd = -1;
    int out_fd = -1;  // the program's standard output (fd, or apart on a stdio line of two pipes)
    std::string variable;
    std::string value;
};
LentLine lent_line();

// Whether a COMn names the door's standard input and output as a caller's
// line (COMn=stdio): then they are not the sysop's terminal.
bool stdio_is_callers_line();

}  // namespace platform::host
