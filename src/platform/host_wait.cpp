// The host's one blocking wait: poll(2) over the registered wake sources,
// an event descriptor other threads raise, and the pipe the signal
// handlers write to.  Also the list of what must run at every way out.
#include "platform/host_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/host_services.h"

namespace platform::host {

namespace {

struct Source {
    int fd;
    WakeHandler on_ready;
    void* context;
};

constexpr int max_sources = 16;
Source sources[max_sources];
int source_count = 0;

constexpr int max_cleanups = 16;
void (*cleanups[max_cleanups])();
std::atomic<int> cleanup_count{0};
std::atomic<bool> cleanups_done{false};

// The event descriptor and the signal pipe, made once for the process.
struct WakeFds {
    int event = -1;
    int pipe_read = -1;
    int pipe_write = -1;
    WakeFds() {
        event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        int p[2];
        if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
            pipe_read = p[0];
            pipe_write = p[1];
        }
        if (event < 0 || pipe_read < 0) {
            std::perror("drawpick: cannot set up the wait");
            std::abort();
        }
    }
};

WakeFds& wake_fds() {
    static WakeFds fds;
    return fds;
}

// Reads whatever is queued on a non-blocking descriptor.
void drain(int fd) {
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

}  // namespace

int signal_wake_fd() { return wake_fds().pipe_write; }

// Registers (or replaces) the handler of a descriptor the wait watches.
void add_wake_source(int fd, WakeHandler on_ready, void* context) {
    for (int i = 0; i < source_count; ++i) {
        if (sources[i].fd == fd) {
            sources[i] = Source{fd, on_ready, context};
            return;
        }
    }
    if (source_count == max_sources) {
        std::fprintf(stderr, "drawpick: too many wake sources\n");
        std::abort();
    }
    sources[source_count++] = Source{fd, on_ready, context};
}

void remove_wake_source(int fd) {
    for (int i = 0; i < source_count; ++i) {
        if (sources[i].fd == fd) {
            sources[i] = sources[--source_count];
            return;
        }
    }
}

// Blocks until a source is readable, another thread wakes us, a signal
// arrives, or timeout_ms passes; the handlers of ready sources then run.
void wait_for_wake(int timeout_ms) {
    WakeFds& w = wake_fds();
    pollfd fds[max_sources + 2];
    Source ready[max_sources];
    int n = source_count;
    for (int i = 0; i < n; ++i) {
        ready[i] = sources[i];
        fds[i] = pollfd{sources[i].fd, POLLIN, 0};
    }
    fds[n] = pollfd{w.event, POLLIN, 0};
    fds[n + 1] = pollfd{w.pipe_read, POLLIN, 0};
    int rc = ::poll(fds, nfds_t(n + 2), timeout_ms);
    if (rc <= 0) return;  // time-out, or a signal (its flag is already set)
    if (fds[n].revents) drain(w.event);
    if (fds[n + 1].revents) drain(w.pipe_read);
    for (int i = 0; i < n; ++i) {
        if (fds[i].revents & POLLNVAL) {
            remove_wake_source(ready[i].fd);  // closed without being removed
            continue;
        }
        if (fds[i].revents) ready[i].on_ready(ready[i].context);
    }
}

// Safe from any thread.
void wake_main_thread() {
    uint64_t one = 1;
    ssize_t rc = ::write(wake_fds().event, &one, sizeof one);
    (void)rc;  // a full counter already wakes the wait
}

void add_cleanup(void (*fn)()) {
    int i = cleanup_count.load();
    if (i == max_cleanups) return;
    cleanups[i] = fn;
    cleanup_count.store(i + 1);
}

// Runs the cleanups once, the last registered first.
void run_cleanups() {
    if (cleanups_done.exchange(true)) return;
    for (int i = cleanup_count.load() - 1; i >= 0; --i) cleanups[i]();
}

}  // namespace platform::host
