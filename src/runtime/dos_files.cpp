// The DOS file layer: every file of the door and of the board is opened,
// read and written here, in the sharing mode that denies nothing, with
// retries of opens and reads that collide with another program and one
// report line for each DOS failure.
#include "runtime/dos_files.h"

#include <optional>

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"

namespace {

// Reads a decimal number the way the run time's Val does for a 16-bit
// integer: leading blanks, an optional sign, digits and nothing after them.
// A value outside -32768..32767 is no number.
std::optional<int16_t> decimal_value(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    int32_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > 32768) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 32767) return std::nullopt;
    return int16_t(value);
}

// Trims and cuts a name and makes it the current file name; false when
// nothing is left, so that DOS is not called.
bool prepare_name(std::string_view name) {
    ShortStr<64> n(name);
    trim_right(n);
    file_layer().current_file_name = n;
    return !n.empty();
}

// The current name as DOS sees it: up to its terminating zero byte.
std::string_view dos_name() {
    std::string_view n = file_layer().current_file_name.view();
    std::size_t zero = n.find('\0');
    return zero == std::string_view::npos ? n : n.substr(0, zero);
}

// Keeps what DOS answered as the layer's last result.
void note(const platform::DosResult& r) {
    FileLayerState& s = file_layer();
    s.last_result = r.dx_ax();
    s.last_carry = r.carry;
}

constexpr uint32_t ticks_per_day = 1573040;

uint16_t last_ax() { return uint16_t(file_layer().last_result & 0xFFFF); }

// Remembers the name a handle from 2 to 10 was opened with.
void remember_handle(uint16_t handle) {
    if (handle >= 2 && handle <= 10) file_layer().handle_names[handle] = file_layer().current_file_name;
}

// DOS 3Dh on the current name, in the deny-nothing sharing mode on a DOS
// that has sharing modes.
platform::DosResult open_current(uint8_t mode) {
    uint8_t al = mode;
    if (platform::dos().version_major() >= 3) al = uint8_t(al + 0x40);
    platform::DosResult r = platform::dos().open(dos_name(), al);
    note(r);
    return r;
}

constexpr const char* dos_error_text(uint16_t code) {
    switch (code) {
        case 2: return "FILE NOT FOUND";
        case 3: return "DIR NOT FOUND";
        case 5: return "ACCESS DENIED";
        default: return nullptr;
    }
}

}  // namespace

// Reads RETRY_COUNT once, before the door's own start-up.
void init_file_layer() {
    FileLayerState& s = file_layer();
    s.retry_count = 5;
    std::optional<std::string_view> value = platform::env().get("RETRY_COUNT");
    if (!value) return;
    std::optional<int16_t> n = decimal_value(*value);
    if (n && *n != 0) s.retry_count = *n;
}

// After a DOS call of the layer: keeps its error code and, on a failure,
// writes the one report line and pauses three seconds.
void report_file_error(int operation) {
    FileLayerState& s = file_layer();
    s.last_file_error = last_ax();
    if (!s.last_carry) return;
    const char* text = dos_error_text(s.last_file_error);
    ShortStr<8> number = word_text(s.last_file_error);
    Str255 line = concat(" DOS error [", text ? std::string_view(text) : number.view(), "] on file [",
                         s.current_file_name, "] during [",
                         operation >= 0 && operation < 10 ? file_op_names[operation] : "", "]");
    // The line may go to the debug log, which is itself a file of this
    // layer: its writes must not disturb the failed call's registers and
    // name, and a failure to write a report is not reported again.
    static bool writing_report = false;
    if (!writing_report) {
        writing_report = true;
        FileLayerState saved = s;
        text_writeln(report_target(), line.view());
        s = saved;
        writing_report = false;
    }
    s.last_result |= 0xFFFF;
    if (!call_ending()) pause_ms(3000);
}

// Nobody waits for the door's files any more once the board has sent its
// hang-up signal or the caller's carrier is gone.
bool call_ending() { return file_layer().caller_gone || platform::process().hang_up_signalled(); }

// Opens a file in the deny-nothing sharing mode, retrying while another
// program holds it; -1 on failure.
int16_t file_open(std::string_view name, uint8_t mode) {
    FileLayerState& s = file_layer();
    if (s.retry_count < 1) return -1;
    for (int32_t attempt = 1; attempt <= s.retry_count; ++attempt) {
        if (!prepare_name(name)) return -1;
        platform::DosResult r = open_current(mode);
        if (!r.carry) {
            remember_handle(r.ax);
            return int16_t(r.ax);
        }
        // A name that is no ordinary file (a FIFO, a device, a directory)
        // counts as no file: it does not become one by waiting.
        if (r.ax == platform::dos_file_not_found || r.ax == platform::dos_not_a_file) return -1;
        report_file_error(op_open);
        if (s.last_file_error == platform::dos_path_not_found || attempt == s.retry_count || call_ending()) return -1;
    }
    return -1;
}

// Creates a file, or truncates an existing one; -1 on failure.
int16_t file_create(std::string_view name) {
    if (!prepare_name(name)) return -1;
    platform::DosResult r = platform::dos().create(dos_name(), 0);
    note(r);
    if (r.carry) {
        report_file_error(op_creat);
        return -1;
    }
    remember_handle(r.ax);
    return int16_t(r.ax);
}

// Creates a file only where the name is free (DOS 5Bh): a name taken
// meanwhile is no failure to report, every other one is reported under
// CREAT; -1 on failure.
int16_t file_create_new(std::string_view name) {
    if (!prepare_name(name)) return -1;
    platform::DosResult r = platform::dos().create_new(dos_name(), 0);
    note(r);
    if (r.carry) {
        if (r.ax != platform::dos_file_exists) report_file_error(op_creat);
        return -1;
    }
    remember_handle(r.ax);
    return int16_t(r.ax);
}

// Opens a file with one DOS call, without a report or a pause when it
// cannot be opened; the name is remembered for the handle as file_open
// remembers it, so that a later failure report names the file.
int16_t file_open_quietly(std::string_view name, uint8_t mode) {
    if (!prepare_name(name)) return -1;
    platform::DosResult r = open_current(mode);
    if (r.carry) return -1;
    remember_handle(r.ax);
    return int16_t(r.ax);
}

// Creates a file (or truncates one) without a report or a pause when that
// cannot be done; -1 then.
int16_t file_create_quietly(std::string_view name) {
    if (!prepare_name(name)) return -1;
    platform::DosResult r = platform::dos().create(dos_name(), 0);
    note(r);
    if (r.carry) return -1;
    remember_handle(r.ax);
    return int16_t(r.ax);
}

// Makes DOS write the handle's data through to the disk; a failure is
// reported like a failed write.
void file_commit(int16_t handle) {
    note(platform::dos().commit(uint16_t(handle)));
    report_file_error(op_write);
}

// Closes a handle; DOS's answer is not looked at.
void file_close(int16_t handle) { note(platform::dos().close(uint16_t(handle))); }

// Reads up to count bytes; a locked region is retried; -1 on failure.
int32_t file_read(int16_t handle, void* buffer, uint16_t count) {
    FileLayerState& s = file_layer();
    if (s.retry_count < 1) return -1;
    for (int32_t attempt = 1; attempt <= s.retry_count; ++attempt) {
        platform::DosResult r = platform::dos().read(uint16_t(handle), buffer, count);
        note(r);
        if (!r.carry) return r.ax;
        report_file_error(op_read);
        if (s.last_file_error != platform::dos_access_denied || attempt == s.retry_count || call_ending()) return -1;
    }
    return -1;
}

// Writes count bytes once; short_write tells whether fewer were written.
void file_write(int16_t handle, const void* buffer, uint16_t count) {
    note(platform::dos().write(uint16_t(handle), buffer, count));
    report_file_error(op_write);
    file_layer().short_write = last_ax() != count;
}

// Moves the file position; the new one is read with file_last_result.
void file_seek(int16_t handle, int32_t offset, uint8_t method) {
    note(platform::dos().seek(uint16_t(handle), offset, method));
    report_file_error(op_lseek);
}

// Moves to a record: the offset is the full 32-bit record x size.
void file_seek_record(int16_t handle, uint16_t record, uint16_t size, uint8_t method) {
    uint32_t offset = uint32_t(record) * uint32_t(size);
    note(platform::dos().seek(uint16_t(handle), int32_t(offset), method));
    report_file_error(op_rseek);
}

// DX:AX of the layer's last DOS call.
uint32_t file_last_result() { return file_layer().last_result; }

// Places a file opened for append at its end, over a trailing end-of-file
// mark (Ctrl-Z) in the last 128-byte block.
void file_seek_append(int16_t handle) {
    file_seek(handle, 0, 2);
    if (file_layer().last_carry) return;
    uint32_t size = file_last_result();
    if (size == 0) return;
    uint32_t pos = (size - 1) & ~uint32_t(127);
    file_seek(handle, int32_t(pos), 0);
    uint8_t block[128];
    int32_t got = file_read(handle, block, sizeof block);
    if (got < 0) {
        // The last block could not be read: stay at the end rather than
        // write over it.
        pos = size;
    } else {
        for (int32_t i = 0; i < got && block[i] != 26; ++i) ++pos;
    }
    file_seek(handle, int32_t(pos), 0);
}

// Deletes a file; DOS's answer is not looked at.
void file_delete(std::string_view name) {
    if (!prepare_name(name)) return;
    note(platform::dos().remove(dos_name()));
}

// True when a directory entry of any kind has the name.
bool file_exists(std::string_view name) {
    if (!prepare_name(name)) return false;
    platform::FindEntry entry;
    platform::DosResult r = platform::dos().find_first(dos_name(), 0x3F, entry);
    note(r);
    return !r.carry;
}

// Locks a byte range; false when another program holds it.  Without
// sharing support (error 1) locking is not needed and counts as done.
bool file_lock(int16_t handle, int32_t offset, uint16_t length) {
    platform::DosResult r = platform::dos().lock(uint16_t(handle), uint32_t(offset), length, false);
    note(r);
    if (!r.carry) return true;
    switch (r.ax) {
        case platform::dos_invalid_function: return true;
        case platform::dos_access_denied:
        case platform::dos_sharing_violation:
        case platform::dos_lock_violation: return false;
        default: report_file_error(op_lock); return false;
    }
}

// Unlocks a byte range; only unexpected errors are reported.
void file_unlock(int16_t handle, int32_t offset, uint16_t length) {
    platform::DosResult r = platform::dos().lock(uint16_t(handle), uint32_t(offset), length, true);
    note(r);
    if (!r.carry) return;
    switch (r.ax) {
        case platform::dos_invalid_function:
        case platform::dos_access_denied:
        case platform::dos_sharing_violation:
        case platform::dos_lock_violation: return;
        default: report_file_error(op_unlck);
    }
}

// Waits ms milliseconds on the BIOS tick count (55 ms a tick); the count
// going back to zero at midnight ends the wait early.
void pause_ms(int32_t ms) {
    platform::Clock& clock = platform::clock();
    int64_t start = int64_t(clock.bios_ticks()) * 55;
    int64_t end = start + ms;
    while (true) {
        int64_t ticks = clock.bios_ticks();
        int64_t now = ticks * 55;
        if (now > end || now < start) return;
        // Wake at the first count past the end, or when the count goes back
        // to zero at midnight; a tick is a little under 55 ms.
        int64_t due = end / 55 + 1;
        if (due > int64_t(ticks_per_day)) due = ticks_per_day;
        int64_t remaining = (due - ticks) * 55;
        clock.wake_after(uint32_t(remaining < 1 ? 1 : remaining));
        clock.release_time_slice();
    }
}
