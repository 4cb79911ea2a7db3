// The caller's time in minutes: since logon and left, and until the
// board's scheduled event; all across midnight.
#include "board/time_limits.h"

#include "board/records.h"
#include "platform/key_path.h"
#include "runtime/utilities.h"

namespace {

constexpr int16_t minutes_per_day = 1440;
constexpr int16_t no_event = 1000;

}  // namespace

// Minutes since the caller logged on, across midnight.
KEY_PATH int16_t minutes_since_logon() {
    int16_t now = minutes_since_midnight();
    int16_t logon = board().pcb.logon_minute;
    if (now < logon) now = int16_t(now + minutes_per_day);
    return int16_t(now - logon);
}

// The caller's minutes left (may be negative); kept in the drop file's
// minutes-left field as well.
KEY_PATH int16_t minutes_left() {
    BoardData& b = board();
    PcbSys& p = b.pcb;
    int16_t left = 0;
    if (b.security_level != 0)
        left = int16_t(p.time_allowed + p.conference_add + p.credit_minutes + p.add_minutes - minutes_since_logon());
    p.minutes_left = left;
    return left;
}

// Minutes until the board's scheduled event, 0 once it is within the
// margin or past; 1000 when no event is scheduled.
int16_t minutes_until_event() {
    const BoardData& b = board();
    const BoardConfig& c = b.config;
    if (!c.event_scheduled) return no_event;
    std::string_view t = c.event_time.view();
    int16_t hours = digits_int(t.substr(0, 2));
    int16_t minutes = digits_int(t.size() > 3 ? t.substr(3, 2) : std::string_view());
    int16_t event = int16_t(hours * 60 + minutes);
    int16_t logon = b.pcb.logon_minute;
    if (event < logon) event = int16_t(event + minutes_per_day);
    int16_t now = minutes_since_midnight();
    if (now < logon) now = int16_t(now + minutes_per_day);
    int16_t difference = int16_t(event - now);
    return difference < c.event_margin ? int16_t(0) : difference;
}
