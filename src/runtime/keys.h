// Key values and control bytes with a fixed meaning in the door: what the
// key operations return and what the output path and the screens test for.
#pragma once

#include <cstdint>

inline constexpr uint8_t key_extended = 0;  // a local extended key: 0, then its scan code
inline constexpr uint8_t key_ctrl_e = 5;
inline constexpr uint8_t key_bel = 7;
inline constexpr uint8_t key_bs = 8;
inline constexpr uint8_t key_tab = 9;
inline constexpr uint8_t key_lf = 10;
inline constexpr uint8_t key_ctrl_k = 11;  // abort output
inline constexpr uint8_t key_cr = 13;
inline constexpr uint8_t key_enter = 13;
inline constexpr uint8_t key_ctrl_x = 24;
inline constexpr uint8_t key_ctrl_z = 26;  // the end of a text file
inline constexpr uint8_t key_esc = 27;
inline constexpr uint8_t key_del = 127;
inline constexpr uint8_t carrier_lost_key = 227;  // the call is over; never a real key
inline constexpr uint8_t no_key = 255;            // a time-out, or a key the sysop console took
