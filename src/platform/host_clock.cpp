// The host's clock: the local date and time of day with hundredths, the
// BIOS tick count since midnight, and the time-slice release that blocks
// in the host's wait until the earliest deadline handed or new input.
#include <time.h>

#include "platform/host_services.h"
#include "platform/host_wait.h"
#include "platform/key_path.h"

namespace platform::host {

namespace {

constexpr uint64_t ms_per_day = 86400000;
constexpr uint64_t ticks_per_day = 1573040;
constexpr int idle_wait_ms = 1000;  // the longest wait when no deadline was handed

// The local time now, and the hundredths of its second.  The door reads
// the clock many times a second; the conversion is done once a second (a
// zone's changes fall on whole seconds).
KEY_PATH struct tm local_now(int& hundredths, int& milliseconds) {
    thread_local time_t converted = -1;
    thread_local struct tm local {};
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != converted) {
        localtime_r(&ts.tv_sec, &local);
        converted = ts.tv_sec;
    }
    milliseconds = int(ts.tv_nsec / 1000000);
    hundredths = milliseconds / 10;
    return local;
}

class HostClock : public Clock {
public:
    DosDate date() override {
        int cs, ms;
        struct tm tm = local_now(cs, ms);
        return DosDate{uint16_t(tm.tm_year + 1900), uint8_t(tm.tm_mon + 1), uint8_t(tm.tm_mday), uint8_t(tm.tm_wday)};
    }

    KEY_PATH DosTime time() override {
        int cs, ms;
        struct tm tm = local_now(cs, ms);
        int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second reads as :59
        return DosTime{uint8_t(tm.tm_hour), uint8_t(tm.tm_min), uint8_t(sec), uint8_t(cs)};
    }

    // Ticks since local midnight at 1573040 a day.
    uint32_t bios_ticks() override {
        int cs, ms;
        struct tm tm = local_now(cs, ms);
        int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
        uint64_t since = (uint64_t(tm.tm_hour) * 3600 + uint64_t(tm.tm_min) * 60 + uint64_t(sec)) * 1000 + uint64_t(ms);
        return uint32_t(since * ticks_per_day / ms_per_day);
    }

    // Keeps the earliest deadline handed since the last release.
    KEY_PATH void wake_after(uint32_t ms) override {
        uint64_t due = monotonic_ms() + ms;
        if (!has_deadline_ || due < deadline_) deadline_ = due;
        has_deadline_ = true;
    }

    // Blocks until the deadline or new input; without a deadline for at
    // most a second.  The deadline is then forgotten.
    KEY_PATH void release_time_slice() override {
        int timeout = idle_wait_ms;
        if (has_deadline_) {
            uint64_t now = monotonic_ms();
            uint64_t left = deadline_ > now ? deadline_ - now : 0;
            timeout = left > uint64_t(idle_wait_ms) * 3600 ? idle_wait_ms * 3600 : int(left);
        }
        has_deadline_ = false;
        wait_for_wake(timeout);
    }

private:
    bool has_deadline_ = false;
    uint64_t deadline_ = 0;
};

}  // namespace

Clock* host_clock() {
    static HostClock clock;
    return &clock;
}

}  // namespace platform::host
