// The host's one blocking wait: release_time_slice polls every registered
// wake source (the terminal, the event descriptor that other threads and
// the signal handlers raise) until one has new input or the deadline passes.
#pragma once

#include <poll.h>

#include <cstdint>

namespace platform::host {

using WakeHandler = void (*)(void* context);

// A part of the machine that serves descriptors of its own within the main
// thread's wait (the lines, so that a caller's byte wakes the door without
// a second thread in between).  Before the poll it adds its descriptors to
// fds (at most room; the count added is the result), may shorten timeout_ms
// (-1: no limit of its own) and sets ready when what the door waits for is
// already there; after the poll it serves them (slept: the poll waited,
// rather than only looked), and true means something the door can see has
// changed, so that the wait ends.  A wait that only served the partner's
// own descriptors goes on to its deadline.
class WaitPartner {
public:
    virtual int before_wait(pollfd* fds, int room, int& timeout_ms, bool& ready) = 0;
    virtual bool after_wait(const pollfd* fds, int count, bool slept) = 0;

protected:
    ~WaitPartner() = default;
};
// Partners are asked in the order they came, a first one before all the
// others (the caller's lines: the door's answer to a caller goes out before
// the sysop's screen is drawn).
void add_wait_partner(WaitPartner* partner, bool first = false);
void remove_wait_partner(WaitPartner* partner);

// on_ready runs in the main thread when fd becomes readable; it must read
// what is there, so that the next wait blocks again.
void add_wake_source(int fd, WakeHandler on_ready, void* context);
void remove_wake_source(int fd);
// Milliseconds of the monotonic clock, for the host's waits and deadlines.
uint64_t monotonic_ms();
// Blocks until a wake source is ready or timeout_ms passes (-1: no limit).
void wait_for_wake(int timeout_ms);
// Wakes the main thread's wait from another thread (the line watcher).
void wake_main_thread();
// Run at every way out of the process (terminal restored, threads stopped).
void add_cleanup(void (*fn)());
void run_cleanups();

}  // namespace platform::host
