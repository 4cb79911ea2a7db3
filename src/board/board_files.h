// PCBOARD.SYS, PCBOARD.DAT and the caller's users-file record: read at
// start, written back at the end.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"

enum class DropMode : uint8_t { normal, dropped };

void read_pcboard_sys();
void read_pcboard_dat();
void load_user();
void save_user();
void write_pcboard_sys(DropMode mode);
uint16_t download_kbytes_left();
void filter_input_char(char& c);
void put_padded(char* field, std::string_view text, int width);
void put_zero_padded(char* field, std::string_view text, int width);
