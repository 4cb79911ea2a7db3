// The board-file line reader: one file at a time, read line by line with
// the readings of trimmed text, number, flag and heap text.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"
#include "runtime/utilities.h"

// Opens the file; false when it cannot be opened.
bool reader_open(std::string_view name);
void reader_close();
bool reader_is_open();
int reader_line_number();  // the number of the next line
// The next line cut to max characters; Ctrl-Z alone at the end of the file.
Str255 reader_line(int max = 255);
Str255 reader_trimmed();       // leading blanks, a "#" comment and trailing blanks removed
int16_t reader_number();       // 16-bit; out of range is a run-time range error
int32_t reader_number32();
bool reader_flag();
void reader_heap_text(HeapStr& ref);
void reader_skip(int lines = 1);
// Character by character, for lists read field by field: the next
// character (Ctrl-Z at the end of the file), and whether the end is reached.
char reader_char();
bool reader_at_end();
// Forgets a file left open by an earlier run; part of the board's reset.
void reset_reader();
