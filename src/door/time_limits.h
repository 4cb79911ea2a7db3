// The caller's time at the end of the call.
#pragma once

// At logoff: the event due now runs (EVENT.SYS becomes EVENT.BAT).
void event_at_logoff();
