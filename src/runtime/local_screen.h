// The sysop's screen: standard output made a local ANSI terminal (the
// interpreter local_ansi_driver), the screen geometry above the two-line
// status area, and the small console operations other parts use.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"

struct TextFile;

struct LocalScreenState {
    uint8_t text_rows = 23;
    bool direct_video = true;
    uint8_t foreground = 7;   // PC colour numbers 0..7 kept between sequences
    uint8_t background = 0;
    uint8_t saved_x = 1, saved_y = 1;
    bool cursor_moved = false;
    uint8_t saved_attribute = 0;
    // The escape parser, which lives across writes.
    bool in_sequence = false;
    uint8_t params[11] = {};  // 1..10
    uint8_t param_count = 0;
    uint16_t number = 0;
    bool digits_seen = false;
    // The byte after ESC (normally "[") is still to come in the next write.
    bool introducer_pending = false;
};
LocalScreenState& local_screen();
// The unit's one-time initialisation: BIOS or direct video, the colours,
// the screen height, the full window, standard output's driver.
void reset_local_screen();
void init_local_screen();

inline constexpr uint8_t ansi_colour_map[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Carries out the bytes of one write to standard output.
void local_ansi_driver(std::string_view bytes);

// Standard output: a text file whose driver is local_ansi_driver.
TextFile& standard_output();
void stdout_write(std::string_view text);    // one write statement
void stdout_writeln(std::string_view text = {});

// Console operations (1-based, column first).
void console_window(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void full_window();
void text_window(uint8_t rows);
void console_goto(int16_t x, int16_t y);
uint8_t console_x();
uint8_t console_y();
void console_clear();
void console_clear_eol();
void set_hardware_cursor(uint8_t x, uint8_t y);
void hide_cursor();
void colour_normal();
void colour_reverse();
void colour_blink_reverse();
void save_attribute();
void restore_attribute();
bool console_key_waiting();
uint8_t console_read_key();
