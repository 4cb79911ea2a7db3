// Carrier loss, hang-up and taking the modem off the hook; drop_caller, the
// one flag by which every part learns that the call must end.
#pragma once

#include <cstdint>

struct CarrierState {
    bool drop_caller = false;
    bool check_running = false;
};
CarrierState& carrier_state();
void reset_carrier_state();
inline bool drop_caller() { return carrier_state().drop_caller; }

void check_carrier();
void hang_up();
void go_off_hook();
void read_modem_reply();
