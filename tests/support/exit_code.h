// The exit code a piece of door code ends the simulated program with.
#pragma once

#include "platform/sim.h"

namespace test_support {

// Runs f; the code of the exit it ends in, -1 when it returns.
template <typename F>
int exit_code_of(F&& f) {
    try {
        f();
    } catch (const platform::sim::Exited& e) {
        return e.code;
    }
    return -1;
}

}  // namespace test_support
