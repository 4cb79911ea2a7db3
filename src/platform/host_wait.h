// The host's one blocking wait: release_time_slice polls every registered
// wake source (the terminal, the line watcher's event descriptor, the
// signal pipe) until one has new input or the deadline passes.
#pragma once

#include <cstdint>

namespace platform::host {

using WakeHandler = void (*)(void* context);

// on_ready runs in the main thread when fd becomes readable; it must read
// what is there, so that the next wait blocks again.
void add_wake_source(int fd, WakeHandler on_ready, void* context);
void remove_wake_source(int fd);
// Blocks until a wake source is ready or timeout_ms passes (-1: no limit).
void wait_for_wake(int timeout_ms);
// Wakes the main thread's wait from another thread (the line watcher).
void wake_main_thread();
// Run at every way out of the process (terminal restored, threads stopped).
void add_cleanup(void (*fn)());
void run_cleanups();

}  // namespace platform::host
