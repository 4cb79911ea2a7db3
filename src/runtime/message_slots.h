// The message parameter slots: the values a part puts in just before it
// shows (or reports) a text that names them as $2$, $3$, $4$, $5W$, $6W$,
// $7L$ and $8S$; macro expansion fills them in.
#pragma once

#include <cstdint>

#include "runtime/short_str.h"

struct MacroState {
    ShortStr<128> p2, p3, p4;  // $2$ $3$ $4$
    uint16_t p5w = 0;          // $5W$
    uint16_t p6w = 0;          // $6W$
    int32_t p7l = 0;           // $7L$
    uint8_t p8s[4] = {};       // $8S$, an MBF single
};
MacroState& macro_slots();
void reset_macro_slots();
