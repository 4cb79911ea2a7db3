// The run time's way to give up (error_exit, which takes the door's fatal
// road), the exit handler that turns run-time failures into reports, the
// record reads and writes that end the door when a file is short, the
// door's error log $door.err, and the debug log.
#include "runtime/errors.h"

#include <cstdint>

#include "platform/platform.h"
#include "runtime/dos_files.h"
#include "runtime/hooks.h"
#include "runtime/local_screen.h"
#include "runtime/message_slots.h"
#include "runtime/utilities.h"

namespace {

// The texts of the run-time error codes.
struct ErrorName {
    int16_t code;
    const char* text;
};
constexpr ErrorName error_names[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {8, "Not enough memory"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
    {208, "Overlay Manager not initialized"},
    {209, "Error accessing overlay"},
};

// The error class of a code, by range.
const char* error_class(int16_t code) {
    if (code >= 1 && code <= 99) return "DOS";
    if (code >= 100 && code <= 149) return "I/O";
    if (code >= 150 && code <= 199) return "CRITICAL";
    if (code >= 200 && code <= 249) return "FATAL";
    return "UNKNOWN";
}

}  // namespace

// The class, a colon, a blank and the text of a run-time error code.
ShortStr<64> error_text(int16_t code) {
    ShortStr<64> out = error_class(code);
    out += ": ";
    for (const ErrorName& e : error_names) {
        if (e.code == code) {
            out += e.text;
            return out;
        }
    }
    out += int_text(code);
    return out;
}

// Where DOS error reports go: the debug log while it is open, else the
// local screen's standard output.
TextFile& report_target() {
    TextFile* t = error_state().report_target;
    return t ? *t : standard_output();
}

// The debug unit's one-time initialisation: reports go to the local screen,
// and LNTDEBUG set to exactly "ON" asks for the debug log.
void init_debug_switch() {
    ErrorState& e = error_state();
    e.report_target = nullptr;
    auto value = platform::env().get("LNTDEBUG");
    e.debug_flag = value && *value == "ON";
}

// Chains the exit handler in front of the exit procedure already installed
// and makes Ctrl-C and Ctrl-Break ordinary keys.
void install_exit_handler() {
    platform::Process& p = platform::process();
    p.ignore_break();
    ErrorState& e = error_state();
    if (e.exit_handler_installed && p.exit_proc() == &exit_handler) return;
    e.previous_exit_proc = p.exit_proc();
    p.set_exit_proc(&exit_handler);
    e.exit_handler_installed = true;
}

// Runs as the process ends: a run-time failure becomes a fatal-error report
// (exit code 99); every other end passes through untouched.
void exit_handler() {
    platform::Process& p = platform::process();
    ErrorState& e = error_state();
    p.set_exit_proc(e.previous_exit_proc);
    e.exit_handler_installed = false;
    if (!p.has_error_address()) return;
    uint32_t address = p.error_address();
    ShortStr<128> message = "Runtime error: ";
    message += error_text(static_cast<int16_t>(p.exit_code()));
    message += " PC=";
    message += hex_word(address >> 16);
    message += ":";
    message += hex_word(address & 0xFFFF);
    p.clear_error_address();
    door_hooks().fatal_error(message);
}

// One entry of the door's error log, $door.err (the door's own file, never
// written through a link): the header line and the text after a blank.
// Both lines are also left for standard error, once the screen is given
// back.
void write_error_report(std::string_view header, std::string_view text) {
    Str255 second_line = concat(" ", text);
    TextFile log;
    assign_text_file(log, "$door.err", FileOwner::door);
    if (text_append(log) == 0) {
        text_writeln(log, header);
        text_writeln(log, second_line);
        text_close(log);
    }
    platform::process().add_exit_note(header);
    platform::process().add_exit_note(second_line);
}

// Two bells on the local screen, then the fatal error "Error: " + text.
void error_exit(std::string_view text) {
    ShortStr<128> cut = text;
    stdout_writeln("\a\a");
    door_hooks().fatal_error(concat("Error: ", cut.view()));
    platform::process().halt(99);  // the road ends the process; this never runs
    __builtin_unreachable();
}

// The file last given to the DOS layer cannot be opened: a fatal error
// that names it and the caller's code.
void cant_open(uint16_t code) {
    MacroState& m = macro_slots();
    m.p3 = file_layer().current_file_name;
    m.p5w = code;
    error_exit("[$5W$] Can't open: $3$");
}

// Opens a file the door cannot do without; a failure is fatal with code.
int16_t open_or_fail(std::string_view name, uint8_t mode, uint16_t code) {
    ShortStr<64> cut = name;
    int16_t handle = file_open(cut, mode);
    if (handle == -1) cant_open(code);
    return handle;
}

// Makes the name a handle was opened with the current name and the $4$
// slot, for the messages about that file.
void set_file_macro(int16_t handle) {
    FileLayerState& f = file_layer();
    if (handle >= 2 && handle <= 10) f.current_file_name = f.handle_names[handle];
    macro_slots().p4 = f.current_file_name;
}

// Reads exactly count bytes, or ends the door with READ FAILURE.
void read_checked(int16_t handle, void* buffer, uint16_t count) {
    MacroState& m = macro_slots();
    m.p7l = static_cast<int32_t>(file_last_result());
    int32_t got = file_read(handle, buffer, count);
    if (got != count) {
        set_file_macro(handle);
        m.p5w = count;
        m.p6w = got < 0 ? 65535 : static_cast<uint16_t>(got);
        error_exit("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
    }
}

// Writes exactly count bytes, or ends the door with WRITE FAILURE.
void write_checked(int16_t handle, const void* buffer, uint16_t count) {
    file_write(handle, buffer, count);
    if (file_layer().short_write) {
        set_file_macro(handle);
        MacroState& m = macro_slots();
        m.p5w = static_cast<uint16_t>(file_last_result() & 0xFFFF);
        m.p6w = count;
        error_exit("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
    }
}

// Ends the door with the message when record N lies past the file's last
// whole record (N equal to the number of records passes).
static void check_record_in_file(int16_t handle, uint16_t record, uint16_t size, std::string_view message) {
    file_seek(handle, 0, 2);
    uint32_t records = file_last_result() / size;
    if (record <= records) return;
    set_file_macro(handle);
    MacroState& m = macro_slots();
    m.p5w = record;
    m.p6w = static_cast<uint16_t>(records);
    error_exit(message);
}

// Reads record N (from 0) of a file of fixed-size records; a missing file,
// a record past the end or a short read is fatal.
void read_record(std::string_view name, uint16_t record, void* buffer, uint16_t size) {
    int16_t handle = open_or_fail(name, 0, 9999);
    check_record_in_file(handle, record, size, "ATTEMPTED READ BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
    file_seek_record(handle, record, size, 0);
    read_checked(handle, buffer, size);
    file_close(handle);
}

// Writes record N (from 0) in place; only the record's own bytes change.
void write_record(std::string_view name, uint16_t record, const void* buffer, uint16_t size) {
    int16_t handle = open_or_fail(name, 2, 9998);
    check_record_in_file(handle, record, size, "ATTEMPTED WRITE BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
    file_seek_record(handle, record, size, 0);
    write_checked(handle, buffer, size);
    file_close(handle);
}

// Opens the debug log for append; while it is open it receives a copy of
// all output and the DOS error reports.
void open_debug_log() {
    ErrorState& e = error_state();
    if (e.debug_log_open) return;
    assign_text_file(e.debug_log, e.debug_log_name, FileOwner::door);
    if (text_append(e.debug_log) == 0) {
        e.debug_log_open = true;
        e.debug_flag = true;
        e.report_target = &e.debug_log;
    } else {
        e.debug_log_open = false;
        e.debug_flag = false;
    }
}

// Closes the debug log; reports go to the local screen again.
void close_debug_log() {
    ErrorState& e = error_state();
    if (e.debug_log_open) text_close(e.debug_log);
    e.debug_log_open = false;
    e.debug_flag = false;
    e.report_target = nullptr;
}

// One of the door's own checks failed (range, heap): the process ends
// through the run-time error path with the caller's address.
void run_time_error(uint16_t code) {
    auto caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    platform::process().run_error(code, static_cast<uint32_t>(caller));
    __builtin_unreachable();
}
