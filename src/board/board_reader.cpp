// The board-file line reader: PCBOARD.DAT and $DOOR.CMD are read through it,
// one file at a time, line by line, each line taken as trimmed text, a
// number, a flag or a heap text.
#include "board/board_reader.h"

#include <cstdint>

#include "runtime/errors.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/text_files.h"

namespace {

constexpr uint16_t reader_buffer_size = 8704;
constexpr char end_of_file_mark = 26;

struct ReaderState {
    TextFile file;
    ShortStr<50> name;
    bool open = false;
    int line_number = 0;
    DosBlock buffer;
};
ReaderState* g_reader = new ReaderState;  // holds a text file, kept for the whole process

// True for the one-character text that stands for the end of the file.
bool is_end_mark(const Str255& line) { return line.size() == 1 && line[0] == end_of_file_mark; }

}  // namespace

// Forgets a file left open by an earlier run (tests start a new machine).
void reset_reader() {
    ReaderState& r = *g_reader;
    r.open = false;
    r.name.clear();
    r.line_number = 0;
    r.buffer = DosBlock{};
    r.file.handle = -1;
    r.file.mode = TextMode::closed;
}

// Opens a board file for line reading with a large buffer; false when it
// cannot be opened (an empty name fails without a try).
bool reader_open(std::string_view name) {
    ReaderState& r = *g_reader;
    if (r.open) {
        door_hooks().log_plain_message(concat("?READBAS: openfile ", name, " during ", r.name.view(), "!"), true);
        reader_close();
    }
    if (name.empty()) return false;
    r.name = name;
    assign_text_file(r.file, r.name);
    if (text_reset(r.file) != 0) return false;
    dos_getmem(r.buffer, reader_buffer_size);
    text_set_buffer(r.file, r.buffer.bytes(), reader_buffer_size);
    r.open = true;
    r.line_number = 1;
    return true;
}

// Closes the file and gives its buffer back.
void reader_close() {
    ReaderState& r = *g_reader;
    if (!r.open) return;
    text_close(r.file);
    dos_freemem(r.buffer);
    r.open = false;
}

// True while a file of the reader is open.
bool reader_is_open() { return g_reader->open; }

// The number of the line the next read returns.
int reader_line_number() { return g_reader->line_number; }

// The next line cut to max characters; at the end of the file the
// one-character text Ctrl-Z.
Str255 reader_line(int max) {
    ReaderState& r = *g_reader;
    Str255 line;
    if (!r.open) {
        line = std::string_view(&end_of_file_mark, 1);
        return line;
    }
    read_line(r.file, line, 256);
    ++r.line_number;
    if (max >= 0) line.cut(static_cast<std::size_t>(max));
    return line;
}

// The next line without leading blanks, a "#" comment or trailing blanks.
Str255 reader_trimmed() {
    Str255 line = reader_line(255);
    if (is_end_mark(line)) return line;
    trim_left(line);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#') {
            line.cut(i);
            break;
        }
    }
    trim_right(line);
    return line;
}

// The next line (at most 9 characters) as a decimal number: leading blanks,
// a sign and digits; any other line gives 0.
int32_t reader_number32() {
    Str255 line = reader_line(9);
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) {
        negative = line[i] == '-';
        ++i;
    }
    if (i == line.size()) return 0;
    int32_t value = 0;
    for (; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        value = value * 10 + (line[i] - '0');
    }
    return negative ? -value : value;
}

// The next line as a 16-bit number; a value outside the 16-bit range is a
// run-time range error, which ends the door.
int16_t reader_number() {
    int32_t value = reader_number32();
    if (value < -32768 || value > 32767) run_time_error(rt_range_check);
    return static_cast<int16_t>(value);
}

// The next line as a flag: on when it begins with "-" or "Y".
bool reader_flag() {
    Str255 line = reader_line(255);
    return line.at(1) == '-' || line.at(1) == 'Y';
}

// The next line (at most 254 characters) kept on the heap.
void reader_heap_text(HeapStr& ref) {
    Str255 line = reader_line(254);
    savestr(ref, line);
}

// Passes over lines that the door does not use.
void reader_skip(int lines) {
    for (int i = 0; i < lines; ++i) reader_trimmed();
}

// The next character of the file; Ctrl-Z at its end.
char reader_char() {
    ReaderState& r = *g_reader;
    if (!r.open) return end_of_file_mark;
    return char(text_read_char(r.file));
}

// True when nothing but the end of the file is left.
bool reader_at_end() {
    ReaderState& r = *g_reader;
    return !r.open || text_eof(r.file);
}
