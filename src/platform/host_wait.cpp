// The host's one blocking wait: poll(2) over the registered wake sources,
// the descriptors of the wait partners (the lines), an event descriptor
// other threads and the signal handlers raise.  Also the
// list of what must run at every way out.
#include "platform/host_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/direct_calls.h"
#include "platform/host_services.h"
#include "platform/key_path.h"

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

constexpr int max_partners = 4;
constexpr int max_partner_fds = 16;
WaitPartner* partners[max_partners];
int partner_count = 0;

constexpr int max_cleanups = 16;
void (*cleanups[max_cleanups])();
std::atomic<int> cleanup_count{0};
std::atomic<bool> cleanups_done{false};

// The event descriptor, made once for the process: other threads and the
// signal handlers add to its count (a write to it is safe in a handler), so
// that one descriptor in the poll stands for both.
struct WakeFds {
    int event = -1;
    WakeFds() {
        event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (event < 0) {
            std::perror("drawpick: cannot set up the wait");
            std::abort();
        }
    }
};

KEY_PATH WakeFds& wake_fds() {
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

int signal_wake_fd() { return wake_fds().event; }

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

void add_wait_partner(WaitPartner* partner, bool first) {
    for (int i = 0; i < partner_count; ++i)
        if (partners[i] == partner) return;
    if (partner_count == max_partners) {
        std::fprintf(stderr, "drawpick: too many wait partners\n");
        std::abort();
    }
    int at = first ? 0 : partner_count;
    for (int i = partner_count; i > at; --i) partners[i] = partners[i - 1];
    partners[at] = partner;
    ++partner_count;
}

// The others keep their order.
void remove_wait_partner(WaitPartner* partner) {
    for (int i = 0; i < partner_count; ++i) {
        if (partners[i] == partner) {
            for (int j = i + 1; j < partner_count; ++j) partners[j - 1] = partners[j];
            --partner_count;
            return;
        }
    }
}

void remove_wake_source(int fd) {
    for (int i = 0; i < source_count; ++i) {
        if (sources[i].fd == fd) {
            sources[i] = sources[--source_count];
            return;
        }
    }
}

KEY_PATH uint64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// Blocks until a source is readable, another thread wakes us, a signal
// arrives, a wait partner has something for the door, or timeout_ms
// passes; the handlers of ready sources then run.
KEY_PATH void wait_for_wake(int timeout_ms) {
    WakeFds& w = wake_fds();
    uint64_t deadline = timeout_ms < 0 ? 0 : monotonic_ms() + uint64_t(timeout_ms);
    for (;;) {
        pollfd fds[max_sources + 1 + max_partner_fds];
        Source ready[max_sources];
        int n = source_count;
        for (int i = 0; i < n; ++i) {
            ready[i] = sources[i];
            fds[i] = pollfd{sources[i].fd, POLLIN, 0};
        }
        fds[n] = pollfd{w.event, POLLIN, 0};
        int total = n + 1;
        int timeout = -1;
        if (timeout_ms >= 0) {
            uint64_t now = monotonic_ms();
            timeout = deadline > now ? int(deadline - now) : 0;
        }
        bool partner_ready = false;
        WaitPartner* asked[max_partners];
        int first[max_partners], count[max_partners];
        int asked_count = partner_count;
        for (int p = 0; p < asked_count; ++p) {
            asked[p] = partners[p];
            int own = -1;
            first[p] = total;
            count[p] = asked[p]->before_wait(fds + total, max_sources + 1 + max_partner_fds - total, own, partner_ready);
            total += count[p];
            if (own >= 0 && (timeout < 0 || own < timeout)) timeout = own;
        }
        // A partner that already has something for the door makes the
        // wait a quick look.  A long screen going out comes through here
        // every few kilobytes; it looks at the descriptors once in each
        // millisecond, which is soon enough for a caller's Ctrl-S or
        // Ctrl-K and spares a system call for every few kilobytes sent.
        // A look in the same millisecond as the last poll, the one that
        // woke the door to answer a key among them, would find nothing
        // newer either.
        thread_local uint64_t last_look = 0;
        bool look = true;
        if (partner_ready) {
            timeout = 0;
            look = monotonic_ms() != last_look;
        }
        int rc = look ? direct_poll(fds, nfds_t(total), timeout) : 0;
        if (look) last_look = monotonic_ms();
        bool woken = false;
        if (rc > 0) {
            if (fds[n].revents) {
                drain(w.event);
                woken = true;
            }
        }
        bool slept = look && timeout != 0;
        for (int p = 0; p < asked_count; ++p) {
            pollfd* own = fds + first[p];
            if (rc <= 0)
                for (int i = 0; i < count[p]; ++i) own[i].revents = 0;
            if (asked[p]->after_wait(own, count[p], slept)) partner_ready = true;
        }
        if (rc > 0) {
            for (int i = 0; i < n; ++i) {
                if (fds[i].revents & POLLNVAL) {
                    remove_wake_source(ready[i].fd);  // closed without being removed
                    continue;
                }
                if (fds[i].revents) {
                    ready[i].on_ready(ready[i].context);
                    woken = true;
                }
            }
        }
        // A signal (its flag is already set), a source, another thread or
        // the door's line: the wait is over; a partner's own round goes on.
        if (rc < 0 || woken || partner_ready) return;
        if (timeout_ms >= 0 && monotonic_ms() >= deadline) return;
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
