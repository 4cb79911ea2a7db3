// Carrier loss, hang-up and taking the modem off the hook; drop_caller, the
// one flag by which every part learns that the call must end.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"

struct CarrierState {
    bool drop_caller = false;
    bool check_running = false;
    // The sysop ended the call (lock-out, disconnect): no farewell waits.
    bool drop_at_once = false;
    // Why the call ends, where the caller is told on the farewell screen
    // (the time limit, the inactivity limit ...); empty: nothing to tell.
    ShortStr<40> end_reason;
    // The modem's last reply line, and the line it is still sending.
    Str255 modem_reply;
    Str255 modem_line;
};
CarrierState& carrier_state();
void reset_carrier_state();
inline bool drop_caller() { return carrier_state().drop_caller; }

// The call must end, and why, for the caller's farewell screen.
void end_call_for(std::string_view reason);
void check_carrier();
void hang_up();
void go_off_hook();
void read_modem_reply();
