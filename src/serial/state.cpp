// The serial subsystem's program-wide state and its resets.
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "platform/key_path.h"

namespace {
SerialState g_serial;
CarrierState g_carrier;
}  // namespace

// The port, the ring buffers and the flags shared with the interrupt handler.
KEY_PATH SerialState& serial() { return g_serial; }
void reset_serial() { g_serial = SerialState{}; }

// drop_caller and the carrier check's guard.
KEY_PATH CarrierState& carrier_state() { return g_carrier; }
void reset_carrier_state() { g_carrier = CarrierState{}; }
