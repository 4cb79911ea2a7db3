// Small routines the whole door shares: waiting and clocks, date and time
// texts in the board's formats, number texts with fixed widths, the board's
// Microsoft Binary Format numbers, file-name routines, the DOS wildcard
// matcher, trimming and filling, and heap strings.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"

// Multitasker kinds: 0 DESQview, 1 DoubleDOS, 2 none, 3 not yet detected.
struct UtilState {
    uint8_t multitasker_kind = 3;
};
UtilState& util_state();
void reset_util_state();

// ---- time and waiting
void detect_multitasker();
void give_up_time_slice();
void delay_ms(int32_t ms);
int32_t ms_since_midnight();
int32_t seconds_since_midnight();
int16_t minutes_since_midnight();
int32_t day_number(int16_t day, int16_t month, int16_t year);

// ---- date and time texts
ShortStr<2> two_digits(int n);
ShortStr<2> day_text();
ShortStr<2> month_text();
ShortStr<2> year_text();
ShortStr<8> date_text();    // MM-DD-YY
ShortStr<5> time_text();    // HH:MM
ShortStr<6> date_key();     // YYMMDD
ShortStr<8> date_key_to_text(std::string_view yymmdd);

// ---- numbers and texts
ShortStr<8> int_text(int16_t n);
ShortStr<8> word_text(uint16_t n);
ShortStr<8> long_text(int32_t n);
ShortStr<4> hex_word(uint32_t n);
ShortStr<20> real_text(double value, int width, int decimals);
int32_t digits_value(std::string_view text);
int16_t digits_int(std::string_view text);
uint16_t digits_word(std::string_view text);
Str255 with_commas(std::string_view number_text);
double mbf_single_to_real(const uint8_t* bytes4);
int32_t mbf_single_to_long(const uint8_t* bytes4);
ShortStr<10> mbf_single_text(const uint8_t* bytes4);
double mbf_double_to_real(const uint8_t* bytes8);
int32_t mbf_double_to_long(const uint8_t* bytes8);
ShortStr<8> kbytes_text(const uint8_t* bytes8);

// a to z become A to Z; nothing else changes.
template <std::size_t N>
void upper_case(ShortStr<N>& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = char(text[i] - 'a' + 'A');
}
// Removes trailing characters whose code is 32 or less.
template <std::size_t N>
void trim_right(ShortStr<N>& text) {
    std::size_t n = text.size();
    while (n > 0 && uint8_t(text[n - 1]) <= 32) --n;
    text.cut(n);
}
// Removes leading characters whose code is 32 or less.
template <std::size_t N>
void trim_left(ShortStr<N>& text) {
    std::size_t n = 0;
    while (n < text.size() && uint8_t(text[n]) <= 32) ++n;
    text.erase(0, n);
}
ShortStr<80> pad_to(std::string_view text, int width);
void replace_all(Str255& text, std::string_view old_text, std::string_view new_text);
int char_pos(char c, std::string_view text);
bool bits_any(uint8_t a, uint8_t b);
bool env_is_on(std::string_view name);

// ---- file names (results at most 50 characters, inputs cut to 50)
ShortStr<50> strip_directory(std::string_view path);
ShortStr<50> directory_part(std::string_view path);
ShortStr<50> base_name(std::string_view path);
ShortStr<50> make_path(std::string_view directory, std::string_view name);
ShortStr<50> join_upper(std::string_view a, std::string_view b, std::string_view c);
bool wildcard_match(std::string_view pattern, std::string_view name);
void create_empty_file(std::string_view name);

// ---- heap strings: a reference that is empty or holds a copy of a text in
// a heap block of exactly length + 1 bytes.
struct HeapStr {
    char* text = nullptr;
    uint8_t length = 0;
    bool loaded() const { return text != nullptr; }
    std::string_view view() const { return text ? std::string_view(text, length) : std::string_view(); }
    operator std::string_view() const { return view(); }
};
void savestr(HeapStr& ref, std::string_view text);
void free_str(HeapStr& ref);
void append_str(HeapStr& ref, std::string_view text);
