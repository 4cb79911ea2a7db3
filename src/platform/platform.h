// The machine the door believes it runs on: DOS, the BIOS and the PC's
// hardware, one interface per service.  Each service has a host
// implementation (real Linux, chosen by the door at start-up) and a sim
// implementation (an in-memory machine for tests, see sim.h).  Code above
// platform/ reaches Linux only through these interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// ---------------------------------------------------------------- clock
struct DosDate {
    uint16_t year;    // 1980..2099
    uint8_t month;    // 1..12
    uint8_t day;      // 1..31
    uint8_t weekday;  // 0 Sunday .. 6
};

struct DosTime {
    uint8_t hour;        // 0..23
    uint8_t minute;      // 0..59
    uint8_t second;      // 0..59
    uint8_t hundredths;  // 0..99
};

// DOS date and time (INT 21h 2Ah/2Ch), the BIOS tick count (INT 1Ah 00h) and
// the time-slice release.  A wait hands its deadline with wake_after before
// it releases the time slice; release_time_slice then blocks until the
// earliest deadline handed since the last release, or until new input (local
// key, line activity, a hang-up signal) arrives.  It never spins.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DosDate date() = 0;
    virtual DosTime time() = 0;
    // Ticks since midnight, 18.2 per second (1573040 a day).
    virtual uint32_t bios_ticks() = 0;
    // A deadline ms milliseconds from now; the earliest one handed counts.
    virtual void wake_after(uint32_t ms) = 0;
    virtual void release_time_slice() = 0;
};

// ---------------------------------------------------------- environment
class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value, or nothing when it is not set.  The view stays
    // valid until the variable is changed.
    virtual std::optional<std::string_view> get(std::string_view name) = 0;
    virtual void set(std::string_view name, std::string_view value) = 0;
    virtual void unset(std::string_view name) = 0;
    // A count that moves with every set and unset: a view got before is
    // still the variable's value while it has not moved.
    virtual uint64_t changes() const = 0;
};

// ------------------------------------------------------------- DOS files
// The result of one DOS call: the carry flag (set on failure) and AX, DX as
// DOS leaves them.  On failure AX holds the DOS error code.
struct DosResult {
    bool carry = false;
    uint16_t ax = 0;
    uint16_t dx = 0;
    uint32_t dx_ax() const { return (uint32_t(dx) << 16) | ax; }
};

// DOS error codes the host errors map to.
enum DosError : uint16_t {
    dos_invalid_function = 1,
    dos_file_not_found = 2,
    dos_path_not_found = 3,
    dos_too_many_open_files = 4,
    dos_access_denied = 5,
    dos_bad_handle = 6,
    dos_not_enough_memory = 8,
    dos_bad_memory_block = 9,
    dos_bad_access_code = 12,
    // A name that is there but is no ordinary file (a directory, a FIFO, a
    // device): never opened as one, and not worth a retry.
    dos_not_a_file = 13,
    dos_not_same_device = 17,
    dos_no_more_files = 18,
    dos_seek_error = 25,
    dos_write_fault = 29,
    dos_read_fault = 30,
    dos_general_failure = 31,
    dos_sharing_violation = 32,
    dos_lock_violation = 33,
    dos_file_exists = 80,
};

// AL bit 3 of 3Dh, reserved on DOS: the file is the door's own (its logs,
// its error report) and is never reached through a link.
inline constexpr uint8_t dos_open_own_file = 0x08;

struct FindEntry {
    uint8_t attribute = 0;  // 01h read-only, 10h directory, 20h archive
    uint16_t time = 0;      // DOS packed time: hours<<11 | minutes<<5 | seconds/2
    uint16_t date = 0;      // DOS packed date: (year-1980)<<9 | month<<5 | day
    uint32_t size = 0;
    char name[13] = {};     // 8.3, upper case as DOS shows it
};

// The DOS handle functions (INT 21h).  Names are DOS names: "\" or "/"
// separate, a drive letter maps through DOSDRIVE_X (default: C is "/"),
// each component is found case-insensitively (an exact match first) and
// new names are created as given.  Handles are small numbers allocated the
// DOS way (lowest free, from 5).
//
// What stands at a name is outside input.  An open never waits (a FIFO or
// a device at the name cannot hold the door) and takes only an ordinary
// file: anything else is error 13.  The board's files may be links the
// sysop made and are followed; a file the door keeps itself is opened with
// dos_open_own_file and never through a link (a link, or anything else but
// an ordinary file, there counts as no file, error 2).  A create never
// writes through a link: see create.
class Dos {
public:
    virtual ~Dos() = default;
    virtual uint8_t version_major() = 0;                                      // 30h
    virtual DosResult open(std::string_view name, uint8_t mode) = 0;          // 3Dh, AL = mode (+40h sharing)
    // 3Ch: a new, empty file open for reading and writing.  The file is
    // made new: a name already there is removed without following it (a
    // link, a file), the new one is created exclusively, owner-only until
    // the old file's owner, group and mode are copied to it.  Only where
    // the name cannot be made new (a directory that takes no new name) is
    // an ordinary file there emptied in place.
    virtual DosResult create(std::string_view name, uint16_t attribute) = 0;
    // 5Bh: a new file only where the name is free (error 80 where anything
    // stands there, a link included); what two programs sharing a file use
    // so that one does not make it again over the other's.
    virtual DosResult create_new(std::string_view name, uint16_t attribute) = 0;
    virtual DosResult close(uint16_t handle) = 0;                             // 3Eh
    virtual DosResult read(uint16_t handle, void* buffer, uint16_t count) = 0;         // 3Fh
    virtual DosResult write(uint16_t handle, const void* buffer, uint16_t count) = 0;  // 40h
    virtual DosResult seek(uint16_t handle, int32_t offset, uint8_t method) = 0;       // 42h, DX:AX
    virtual DosResult remove(std::string_view name) = 0;                               // 41h
    virtual DosResult rename(std::string_view from, std::string_view to) = 0;          // 56h
    // 68h: the handle's data on the disk before the call returns.
    virtual DosResult commit(uint16_t handle) = 0;
    // Puts a complete new file in the place of an existing one in one step
    // (the old one stays until the new one stands there); not a DOS call of
    // its own: what a door needs so that a crash never leaves a board file
    // missing or cut short.  The new file's data reaches the disk first.
    // The old file stays what the board made it: through a link, the file
    // linked to is replaced, and its mode, owner and group pass to the new
    // one.  Where that cannot be done (a directory that takes no new name,
    // another file system, an owner the door cannot give a file to, a file
    // with more than one name) it is refused with both files untouched.
    virtual DosResult replace(std::string_view from, std::string_view to) = 0;
    virtual DosResult find_first(std::string_view name, uint16_t attributes, FindEntry& entry) = 0;  // 4Eh
    virtual DosResult lock(uint16_t handle, uint32_t offset, uint32_t length, bool unlock) = 0;      // 5Ch
    // The current directory of the current drive as a DOS path ("C:\PCB").
    virtual std::string current_directory() = 0;
    // 0Eh and 3Bh together: makes a DOS path (drive and directory) the
    // current directory; error 3 when it is not an existing directory.
    virtual DosResult change_directory(std::string_view dos_path) = 0;
    // The host path a DOS name maps to (existing components matched
    // case-insensitively); for the command processor and for tests.
    virtual std::string host_path(std::string_view dos_name) = 0;
    // The host file descriptor behind a DOS handle, -1 when none (tests).
    virtual int host_fd(uint16_t handle) = 0;
};

// ----------------------------------------------------------------- memory
// How the door's memory stands: the DOS pool and its blocks.
struct MemoryFigures {
    uint32_t pool_bytes = 0;    // the whole pool ("conventional memory")
    uint32_t used_bytes = 0;    // in blocks taken now
    uint16_t blocks_used = 0;   // blocks taken now
    uint32_t blocks_taken = 0;  // blocks handed out since the pool was made
};

// DOS memory blocks of 16-byte paragraphs from a fixed pool ("conventional
// memory"), and the 22000-byte heap arena of the door's heap strings.
class Memory {
public:
    virtual ~Memory() = default;
    // 48h: AX = segment; on failure carry set, AX = 8 and DX = the largest
    // free block in paragraphs (DOS returns it in BX).
    virtual DosResult alloc(uint16_t paragraphs) = 0;
    virtual DosResult free(uint16_t segment) = 0;   // 49h
    virtual uint8_t* block(uint16_t segment) = 0;   // the block's bytes, nullptr when none
    virtual void set_pool_bytes(uint32_t bytes) = 0;  // shrink or grow the pool (all blocks must be free)
    // The heap: nullptr when no free block is large enough.
    virtual void* heap_alloc(uint16_t size) = 0;
    virtual void heap_free(void* block, uint16_t size) = 0;
    virtual uint16_t heap_max_free() = 0;
    virtual void set_heap_bytes(uint16_t bytes) = 0;  // all heap blocks must be free
    virtual MemoryFigures figures() = 0;
    // The stack still free below the caller's frame, in bytes (what the
    // stack pointer's offset tells a DOS program).
    virtual uint32_t stack_left() = 0;
};

// ---------------------------------------------------------------- process
using ExitProc = void (*)();

// A stretch of a command tail that is not the sysop's own command text but
// came from outside it (words a caller typed, a field of a caller's record):
// the command processor takes it as one literal argument, whatever
// characters it holds.
struct LiteralSpan {
    uint8_t start = 0;   // 0-based position in the tail
    uint8_t length = 0;
};

// What a descriptor is, as far as a caller's line goes.
enum class DescriptorKind : uint8_t {
    closed,    // not open when the process started
    terminal,  // a tty: a serial port, a pseudo-terminal
    socket,
    other,     // a file, a pipe, /dev/null ...
};

// Exit procedures, exit codes and run-time failures in the manner of the
// DOS run time: one chain head (exit_proc) that each procedure saves and
// restores; halt runs the chain, then ends the process.  A run-time failure
// sets the error address before the chain runs.
class Process {
public:
    virtual ~Process() = default;
    virtual int arg_count() = 0;                    // words after the program name
    virtual std::string_view arg(int index) = 0;    // 1-based like ParamStr
    virtual std::string_view program_path() = 0;    // ParamStr(0)

    virtual ExitProc exit_proc() = 0;
    virtual void set_exit_proc(ExitProc proc) = 0;
    virtual int exit_code() = 0;
    // The failing address of a run-time failure (segment:offset as high and
    // low 16 bits); has_error_address is false for an ordinary end.
    virtual bool has_error_address() = 0;
    virtual uint32_t error_address() = 0;
    virtual void clear_error_address() = 0;
    [[noreturn]] virtual void halt(int code) = 0;
    [[noreturn]] virtual void run_error(uint16_t code, uint32_t address) = 0;
    // A line (code page 437) for standard error once the process has given
    // the screen back at its end, so that a sysop who started the door at a
    // terminal still reads why it ended.
    virtual void add_exit_note(std::string_view line) = 0;

    // Ctrl-C and Ctrl-Break are ordinary keys; the break checks are off.
    virtual void ignore_break() = 0;
    // SIGHUP or SIGTERM arrived: a board on Linux ends a door that way.
    virtual bool hang_up_signalled() = 0;
    // For a tool the sysop runs by hand rather than the door: SIGINT (an
    // interrupt from outside, as Ctrl-C typed at the tool's own terminal
    // is a key) counts as a hang-up signal too.
    virtual void take_interrupt_as_hang_up() = 0;
    // What the descriptor is, if it was open when the process started: one
    // the board handed down (a caller's socket or tty named in its drop
    // file); closed for one that was not.
    virtual DescriptorKind inherited_descriptor_kind(int fd) = 0;
    // The descriptor was open when the process started.
    bool inherited_descriptor(int fd) { return inherited_descriptor_kind(fd) != DescriptorKind::closed; }

    // Runs COMSPEC with a DOS command tail ("/e:N /c CMD", or empty for an
    // interactive shell) with the console released; returns its exit code.
    // The literal stretches of the tail reach the command as arguments only.
    // A caller's line the door has lent (Hardware::lend_line) is the
    // program's standard input and output.
    virtual int run_command_processor(std::string_view comspec, std::string_view tail,
                                      std::span<const LiteralSpan> literals = {}) = 0;
};

// ---------------------------------------------------------------- printer
// INT 17h function 0 on printer port n (0 = LPT1): the status byte
// (bit 0 time-out, bit 3 I/O error, bit 4 selected, bit 7 not busy).
class Printer {
public:
    virtual ~Printer() = default;
    virtual uint8_t print_char(uint8_t port, uint8_t ch) = 0;
};

// ---------------------------------------------------------------- console
// The text screen: a cell buffer of 80 columns by rows() rows, each cell a
// code page 437 byte and a PC attribute, with a window inside which the
// cursor and all coordinates count from 1, and the local keyboard.
struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

class Console {
public:
    virtual ~Console() = default;
    static constexpr int width = 80;
    virtual int rows() = 0;  // the screen's height in rows
    // INT 10h AX=1130h: on an EGA/VGA that answers, dl := rows - 1.
    virtual bool ega_vga_active() = 0;
    virtual void query_font_rows(uint8_t& dl) = 0;
    virtual uint8_t video_mode() = 0;  // 3 colour text, 7 monochrome
    // Direct video (batched, one refresh per driver write) or BIOS output
    // (drawn as written; the height is not asked).
    virtual void set_direct_video(bool on) = 0;

    virtual void window(int x1, int y1, int x2, int y2) = 0;  // impossible windows ignored
    virtual int window_x1() = 0;
    virtual int window_y1() = 0;
    virtual int window_x2() = 0;
    virtual int window_y2() = 0;
    virtual int where_x() = 0;  // cursor column inside the window
    virtual int where_y() = 0;
    virtual void goto_xy(int x, int y) = 0;  // outside the window: no move
    virtual uint8_t text_attr() = 0;
    virtual void set_text_attr(uint8_t attr) = 0;
    virtual void clear_window() = 0;  // in the current attribute; cursor home
    virtual void clear_eol() = 0;
    // Plain text at the cursor: BEL sounds, BS moves left (not past the
    // window's left edge), LF down, CR to the left edge, other bytes are
    // shown; wraps at the right edge; scrolls the window at its bottom.
    virtual void write(std::string_view bytes) = 0;
    virtual void flush() = 0;  // the end of one driver write
    virtual void set_hardware_cursor(int x, int y) = 0;  // absolute; may be below the screen

    virtual bool key_pressed() = 0;
    virtual uint8_t read_key() = 0;  // an extended key: 0, then its scan code

    // Whether anybody can see the screen: it is drawn on the sysop's
    // terminal (a headless console is seen by nobody, and nobody presses
    // its keys).
    virtual bool on_terminal() = 0;

    virtual Cell cell(int x, int y) = 0;  // absolute, 1-based (tests, renderers)
    virtual int bell_count() = 0;         // bells sounded so far
    virtual int cursor_x() = 0;           // absolute hardware cursor
    virtual int cursor_y() = 0;
};

// ------------------------------------------------------------ the services
Clock& clock();
Environment& env();
Dos& dos();
Memory& memory();
Process& process();
Printer& printer();
Console& console();

// Whether an environment value is "ON" in any letter case.
bool is_on(std::optional<std::string_view> value);

// A variable the door asks for with every line it sends or every FOSSIL
// call (NOCD, LNTTRNS, NOFOSSIL), looked up again only when the
// environment, or the service in use, has changed since.  Kept one a
// thread (thread_local), as the view it holds is its own lookup's.
class WatchedVariable {
public:
    constexpr explicit WatchedVariable(const char* name) : name_(name) {}
    std::optional<std::string_view> get() {
        Environment& e = env();
        uint64_t now = e.changes();
        if (&e != env_ || now != seen_) {
            value_ = e.get(name_);
            env_ = &e;
            seen_ = now;
        }
        return value_;
    }

private:
    const char* name_;
    Environment* env_ = nullptr;
    uint64_t seen_ = 0;
    std::optional<std::string_view> value_;
};

// Chooses the host implementations (the door's start-up).
void install_host(int argc, char** argv);
// Whether the process runs at a terminal: standard input and output both
// one.  A tool that shows screens and waits for keys needs one.
bool host_terminal_present();

// Replaces single services (the sim machine and tests use these).
void set_clock(Clock* c);
void set_env(Environment* e);
void set_dos(Dos* d);
void set_memory(Memory* m);
void set_process(Process* p);
void set_printer(Printer* p);
void set_console(Console* c);

}  // namespace platform
