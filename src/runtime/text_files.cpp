// Buffered text files on the DOS file layer, the write and read statements
// on them, and read_line for the display-file and translation readers.
#include "runtime/text_files.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/dos_files.h"

namespace {

// I/O results of the run time for misused files.
constexpr int io_not_assigned = 102;
constexpr int io_not_open = 103;
constexpr int io_not_input = 104;
constexpr int io_not_output = 105;

constexpr uint8_t ctrl_z = 26;

// The name stored in the record, up to its first zero byte.
std::string_view record_name(const TextFile& f) {
    return std::string_view(f.name, strnlen(f.name, sizeof f.name));
}

// Fills the input buffer through the file layer; a failed read leaves it
// empty, so the file reads as ended.
int fill_buffer(TextFile& f) {
    int32_t got = file_read(f.handle, f.buffer, f.buf_size);
    f.buf_end = uint16_t(got < 0 ? 0 : got);
    f.buf_pos = 0;
    return 0;
}

// Writes the output buffer through the file layer; a failed write was
// reported there and is no I/O error of the text file, but the file notes
// it, and what a short write put in the file is taken back, so that no
// line stands cut in half at its end.
int empty_buffer(TextFile& f) {
    uint16_t count = f.buf_pos;
    file_write(f.handle, f.buffer, count);
    if (file_layer().short_write && count > 0) {
        f.write_failed = true;
        FileLayerState& layer = file_layer();
        uint16_t written = layer.last_carry ? 0 : uint16_t(layer.last_result & 0xFFFF);
        if (written > 0 && written < count) {
            file_seek(f.handle, -int32_t(written), 1);
            file_write(f.handle, nullptr, 0);
        }
        layer.short_write = true;
    }
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;
}

// Disk files reach the disk when their buffer fills or they are closed.
int flush_nothing(TextFile&) { return 0; }

// Closes the handle of a disk text file.
int close_file(TextFile& f) {
    file_close(f.handle);
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;
}

// The open routine: input, output (new or truncated) or append, all through
// the file layer.  A failed open gives 2 for a missing file (no report),
// 65535 after a reported failure and 103 when DOS was not asked at all.
int open_file(TextFile& f) {
    std::string_view name = record_name(f);
    FileLayerState& layer = file_layer();
    layer.last_carry = false;
    int16_t handle;
    uint8_t own = f.owner == FileOwner::door ? own_file : 0;
    if (f.mode == TextMode::input) {
        handle = file_open(name, uint8_t(0 | own));
    } else if (f.append_pending) {
        // An existing file is written at its end; where there is none (and
        // for the door's own files, where a link stands) a new one is made.
        handle = file_open(name, uint8_t(2 | own));
        if (handle != -1)
            file_seek_append(handle);
        else if (layer.last_carry && uint16_t(layer.last_result & 0xFFFF) == platform::dos_file_not_found)
            handle = file_create(name);
    } else {
        handle = file_create(name);
    }
    f.write_failed = false;
    f.append_pending = false;
    f.handle = handle;
    f.buf_pos = 0;
    f.buf_end = 0;
    if (handle == -1) {
        if (!layer.last_carry) return io_not_open;
        return uint16_t(layer.last_result & 0xFFFF);
    }
    f.inout_proc = f.mode == TextMode::input ? fill_buffer : empty_buffer;
    f.flush_proc = flush_nothing;
    f.close_proc = close_file;
    return 0;
}

// Opens the file in the requested mode through its open routine, closing
// it first when it is open.
int open_as(TextFile& f, TextMode mode, bool append) {
    if (f.mode != TextMode::closed) text_close(f);
    if (f.open_proc == nullptr) return f.io_result = io_not_assigned;
    f.mode = mode;
    f.append_pending = append;
    f.buf_pos = 0;
    f.buf_end = 0;
    f.io_result = f.open_proc(f);
    if (f.io_result != 0) {
        f.mode = TextMode::closed;
        f.handle = -1;
    }
    return f.io_result;
}

// The next input byte, refilling through the file's fill routine; false at
// the end of the file.
bool peek_input(TextFile& f, uint8_t& c) {
    if (f.buf_pos >= f.buf_end) {
        if (f.inout_proc) f.inout_proc(f);
        if (f.buf_pos >= f.buf_end) return false;
    }
    c = f.buffer[f.buf_pos];
    return true;
}

}  // namespace

// Ties a text file record to a name; the file stays closed.
void assign_text_file(TextFile& f, std::string_view name, FileOwner owner) {
    f.handle = -1;
    f.mode = TextMode::closed;
    f.buf_size = sizeof f.own_buffer;
    f.buf_pos = 0;
    f.buf_end = 0;
    f.buffer = f.own_buffer;
    std::memset(f.name, 0, sizeof f.name);
    std::size_t n = name.size() < 64 ? name.size() : 64;
    std::memcpy(f.name, name.data(), n);
    f.open_proc = open_file;
    f.inout_proc = nullptr;
    f.flush_proc = nullptr;
    f.close_proc = nullptr;
    f.io_result = 0;
    f.append_pending = false;
    f.owner = owner;
    f.write_failed = false;
}

// Opens for reading (with the file layer's retries).
int text_reset(TextFile& f) { return open_as(f, TextMode::input, false); }

// Opens for writing: a new or truncated file.
int text_rewrite(TextFile& f) { return open_as(f, TextMode::output, false); }

// Opens for writing at the end, over a trailing end-of-file mark; a missing
// file is created.
int text_append(TextFile& f) { return open_as(f, TextMode::output, true); }

// Writes what the output buffer holds and closes the file.
int text_close(TextFile& f) {
    if (f.mode == TextMode::closed) return f.io_result = io_not_open;
    if (f.mode == TextMode::output && f.buf_pos > 0 && f.inout_proc) f.inout_proc(f);
    if (f.close_proc) f.close_proc(f);
    f.mode = TextMode::closed;
    f.handle = -1;
    f.buf_pos = 0;
    f.buf_end = 0;
    return f.io_result = 0;
}

// Hands the file the caller's buffer of size bytes (none: its own again).
void text_set_buffer(TextFile& f, uint8_t* buffer, uint16_t size) {
    if (buffer == nullptr || size == 0) {
        f.buffer = f.own_buffer;
        f.buf_size = sizeof f.own_buffer;
    } else {
        f.buffer = buffer;
        f.buf_size = size;
    }
    f.buf_pos = 0;
    f.buf_end = 0;
}

// Puts bytes into the output buffer, which is emptied each time it fills.
static void put_bytes(TextFile& f, std::string_view text) {
    while (!text.empty()) {
        std::size_t room = f.buf_size > f.buf_pos ? std::size_t(f.buf_size - f.buf_pos) : 0;
        std::size_t n = text.size() < room ? text.size() : room;
        std::memcpy(f.buffer + f.buf_pos, text.data(), n);
        f.buf_pos = uint16_t(f.buf_pos + n);
        text.remove_prefix(n);
        if (f.buf_pos >= f.buf_size) {
            if (f.inout_proc) f.inout_proc(f);
            if (f.buf_pos >= f.buf_size) f.buf_pos = 0;  // a driver that kept nothing
        }
    }
}

// True when the file takes write statements; otherwise sets the I/O result.
static bool ready_for_output(TextFile& f) {
    if (f.mode == TextMode::output) return true;
    f.io_result = f.mode == TextMode::closed ? io_not_open : io_not_output;
    return false;
}

// True when the file takes read statements (the I/O result is then 0);
// otherwise sets the I/O result.
static bool ready_for_input(TextFile& f) {
    if (f.mode != TextMode::input) {
        f.io_result = f.mode == TextMode::closed ? io_not_open : io_not_input;
        return false;
    }
    f.io_result = 0;
    return true;
}

// One write statement: the bytes into the buffer, then the flush routine.
void text_write(TextFile& f, std::string_view text) {
    if (!ready_for_output(f)) return;
    f.io_result = 0;
    put_bytes(f, text);
    if (f.flush_proc) f.flush_proc(f);
}

// One write statement of the text and a line end (CR LF).
void text_writeln(TextFile& f, std::string_view text) {
    if (!ready_for_output(f)) return;
    f.io_result = 0;
    put_bytes(f, text);
    put_bytes(f, "\r\n");
    if (f.flush_proc) f.flush_proc(f);
}

// Reads one line in the manner of the run time's ReadLn: a line ends at CR,
// LF or CR LF; Ctrl-Z is the end of the file and is left unread; up to 255
// characters are kept and the rest of the line is skipped.
void text_readln(TextFile& f, Str255& line) {
    line.clear();
    if (!ready_for_input(f)) return;
    uint8_t c;
    while (peek_input(f, c)) {
        if (c == ctrl_z) return;
        ++f.buf_pos;
        if (c == '\n') return;
        if (c == '\r') {
            if (peek_input(f, c) && c == '\n') ++f.buf_pos;
            return;
        }
        line.append(char(c));
    }
}

// Reads one character in the manner of the run time's Read: line ends come
// as they stand (CR, LF); at the end of the file the result is Ctrl-Z and
// nothing is consumed.
uint8_t text_read_char(TextFile& f) {
    if (!ready_for_input(f)) return ctrl_z;
    uint8_t c;
    if (!peek_input(f, c)) return ctrl_z;
    if (c != ctrl_z) ++f.buf_pos;
    return c;
}

// True at the end of an input file: no bytes left, or a Ctrl-Z next.
bool text_eof(TextFile& f) {
    if (!ready_for_input(f)) return true;
    uint8_t c;
    if (!peek_input(f, c)) return true;
    return c == ctrl_z;
}

// One line straight out of the file's buffer: CR skipped, LF or Ctrl-Z ends
// the line, at most max - 1 characters kept (the next one is dropped and
// ends the line); a Ctrl-Z or the end of the file with nothing kept gives
// the one-character line Ctrl-Z.  Refills go straight to DOS.
void read_line(TextFile& f, Str255& line, uint16_t max) {
    line.clear();
    std::size_t keep = max > 1 ? std::size_t(max - 1) : 0;
    if (keep > 255) keep = 255;
    bool at_end = false;
    uint16_t pos = f.buf_pos;
    while (true) {
        if (pos >= f.buf_end) {
            platform::DosResult r = platform::dos().read(uint16_t(f.handle), f.buffer, f.buf_size);
            f.buf_end = r.carry ? 0 : r.ax;
            pos = 0;
            if (f.buf_end == 0) {
                at_end = true;
                break;
            }
        }
        uint8_t c = f.buffer[pos++];
        if (c == '\r') continue;
        if (c == '\n') break;
        if (c == ctrl_z) {
            at_end = true;
            break;
        }
        if (line.size() >= keep) break;  // dropped: the line was full
        line.append(char(c));
    }
    f.buf_pos = pos;
    if (at_end && line.empty()) line = std::string_view("\x1a", 1);
}
