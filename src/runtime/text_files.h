// Buffered text files whose opens, reads and writes go through the DOS file
// layer with its sharing mode, retries and error reports, and the fast
// read_line for the display-file and translation readers.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"

enum class TextMode : uint8_t { closed, input, output };

// Whose file a text file is.  The board's files (and the sysop's) may be
// links the sysop made, and are followed; the door's own files (its logs,
// its error report) never are: a link at such a name is no file of the
// door's, and a new file takes its place.
enum class FileOwner : uint8_t { board, door };

struct TextFile;
// The file driver's routines; each returns an I/O result (0 success).
using TextProc = int (*)(TextFile&);

struct TextFile {
    int16_t handle = -1;
    TextMode mode = TextMode::closed;
    uint16_t buf_size = 128;
    uint16_t buf_pos = 0;
    uint16_t buf_end = 0;
    uint8_t* buffer = own_buffer;
    uint8_t own_buffer[128] = {};
    char name[80] = {};
    TextProc open_proc = nullptr;
    TextProc inout_proc = nullptr;  // fill (input) or empty (output) the buffer
    TextProc flush_proc = nullptr;  // at the end of every write statement
    TextProc close_proc = nullptr;
    int io_result = 0;              // of the last operation
    bool append_pending = false;    // the open routine was asked for append
    FileOwner owner = FileOwner::board;
    // A write since the open did not reach the file whole (a full disk);
    // what it did write was taken back, so the file ends where it ended.
    bool write_failed = false;

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
};

void assign_text_file(TextFile& f, std::string_view name, FileOwner owner = FileOwner::board);
// Open for reading, writing (new or truncated) and append; the I/O result:
// 0 success, 2 file not found (no report made), 65535 after a reported
// failure, another non-zero value otherwise.
int text_reset(TextFile& f);
int text_rewrite(TextFile& f);
int text_append(TextFile& f);
int text_close(TextFile& f);
// Hands an open file a larger buffer of the caller's own.
void text_set_buffer(TextFile& f, uint8_t* buffer, uint16_t size);

// Write statements: the bytes go into the buffer, which is emptied when it
// fills; the flush routine runs when the statement ends.  A line end is CR LF.
void text_write(TextFile& f, std::string_view text);
void text_writeln(TextFile& f, std::string_view text = {});
// Read statements in the manner of the run time's ReadLn: up to 255
// characters of the line (the rest of it is skipped), then the line end.
void text_readln(TextFile& f, Str255& line);
uint8_t text_read_char(TextFile& f);
bool text_eof(TextFile& f);

// One line straight out of the file's buffer (see the door's line rules):
// at most max - 1 characters; the end of the file gives the one-character
// line Ctrl-Z.
void read_line(TextFile& f, Str255& line, uint16_t max);
