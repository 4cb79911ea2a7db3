// Colour codes (@X and two hexadecimal digits), named colours, screen
// controls, fields of the caller's record and the numbered message slots,
// all replaced in one text by expand_macros.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"

// The message parameter slots a part fills just before it shows a text that
// names them.
struct MacroState {
    ShortStr<128> p2, p3, p4;  // $2$ $3$ $4$
    uint16_t p5w = 0;          // $5W$
    uint16_t p6w = 0;          // $6W$
    int32_t p7l = 0;           // $7L$
    uint8_t p8s[4] = {};       // $8S$, an MBF single
};
MacroState& macro_slots();
void reset_macro_slots();

inline constexpr int macro_count = 71;
extern const char* const macro_table[macro_count];

void expand_macros(Str255& text);
ShortStr<30> colour_code_sequence(std::string_view code);
