// The one funnel every character for the caller passes through (emit_raw),
// the show family around it, the ANSI primitives, the line counter and the
// detection of an ANSI terminal.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/keys.h"
#include "runtime/short_str.h"

struct OutputState {
    // Lines since the last prompt or input; 1000 listing stopped by "N";
    // 2000..2999 output aborted or a redraw asked; 9000 Ctrl-K just pressed;
    // -30000 non-stop.
    int16_t line_count = 0;
    Str255 type_ahead;
    // A redraw asked for at the next key: what the console showed stands
    // until then.
    bool redraw_at_next_key = false;
    // The sysop's key that was that next key: it acts at the next wait
    // for a key, once the screen is back (0: none).
    uint8_t held_sysop_key = 0;
    // The caller is on the game's screens, each drawn whole again after
    // the console has written over it (set once the game's screens begin).
    bool whole_screens = false;
    Str255 last_line;
    ShortStr<30> current_colour;
    bool printer_echo = false;
    ShortStr<12> colour_table[9] = {"0", "0;1;31", "0;1;32", "0;1;33", "0;1;34",
                                    "0;1;35", "0;1;36", "0;1;37", "0"};
};
OutputState& output();
void reset_output();


void emit_raw(std::string_view text);
void emit_char(char c);
void emit_newline();
void show_plain(std::string_view text);
void show_plain_line(std::string_view text);
void show(std::string_view text);
void show_line(std::string_view text);
void beep();
void emit_spaces(uint8_t count);
void erase_line(int16_t extra);
void abort_output();
void abort_door_output();
void take_caller_abort();
void goto_xy(uint8_t column, uint8_t row);
void screen_covered();
void take_local_key(bool hold);
void clear_screen();
void clear_to_eol();
ShortStr<30> colour_sequence(std::string_view parameters);
ShortStr<20> select_colour(int number);
void default_colour();
void detect_ansi();
