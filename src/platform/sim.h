// The simulated PC for tests: every service in memory (files in a private
// temporary directory), a virtual clock that every wait advances, a key
// queue, a captured printer and a recorded process end.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform::sim {

// Thrown by the sim process's halt, so that a test regains control where a
// real door would have ended.  Door code never catches it.
struct Exited {
    int code;
};

// Thrown when virtual time runs past the machine's limit: a wait that
// would never end on a real machine.
struct Stuck {
    std::string what;
};

class Machine {
public:
    // Installs the sim services in place of the current ones; the
    // destructor puts the previous ones back and removes the directory.
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- clock: starts at 1994-06-15 10:00:00.00 unless set.
    void set_date_time(int year, int month, int day, int hour, int minute, int second, int hundredths = 0);
    uint64_t now_ms() const;            // virtual milliseconds since the machine started
    uint32_t ms_since_midnight() const;
    void advance(uint32_t ms);          // runs events that fall due
    // Runs fn when virtual time reaches now + ms (a key typed later, a line
    // that drops ...).  Events also end a time-slice release early.
    void at(uint32_t ms_from_now, std::function<void()> fn);
    // A release with no deadline advances the clock by this much (55 ms).
    void set_idle_step(uint32_t ms);
    // Virtual time past which a wait counts as stuck (default 48 hours).
    void set_time_limit_ms(uint64_t ms);
    uint64_t releases() const;          // time-slice releases so far

    // ---- environment (starts empty but for DOSDRIVE_C)
    void set_env(std::string_view name, std::string_view value);
    void unset_env(std::string_view name);

    // ---- files: C:\ is root_dir(); the current directory starts at C:\.
    const std::string& root_dir() const;
    // Host path of a DOS name (C:\X\Y or a name relative to C:\).
    std::string host_path(std::string_view dos_name) const;
    void write_file(std::string_view dos_name, std::string_view bytes);
    std::string read_file(std::string_view dos_name) const;
    bool file_exists(std::string_view dos_name) const;
    void make_dir(std::string_view dos_name);
    void set_current_directory(std::string_view dos_path);  // e.g. "C:\DOOR"

    // ---- memory
    void set_pool_bytes(uint32_t bytes);
    void set_heap_bytes(uint16_t bytes);

    // ---- process
    void set_args(std::vector<std::string> args, std::string program = "C:\\DOOR\\DRAWPICK.EXE");
    // Descriptors the process counts as handed down by the board, and what
    // each is (0, 1 and 2, terminals, unless changed).
    void set_inherited_descriptor(int fd, bool open, DescriptorKind kind = DescriptorKind::socket);
    // Commands handed to the command processor: "COMSPEC|TAIL".
    const std::vector<std::string>& commands_run() const;
    // For each command run, the literal arguments of its tail in order.
    const std::vector<std::vector<std::string>>& command_literals() const;
    const std::vector<std::vector<LiteralSpan>>& command_spans() const;  // where they stand in the tail
    void set_command_result(int code);
    // Runs in place of the command processor (after the command is
    // recorded): what the sysop or a program does meanwhile; its result is
    // the exit code.  Without one the recorded result is returned.
    void on_command(std::function<int(std::string_view comspec, std::string_view tail)> run);
    void signal_hang_up();  // as SIGHUP would
    // The lines left for standard error at the end, each ended by "\n".
    std::string exit_notes() const;

    // ---- printer: every byte printed per port; a port can time out.
    std::string printed(int port = 0) const;
    void set_printer_timeout(int port, bool timeout);

    // ---- console: 80 columns by rows (25 unless set before use)
    void set_rows(int rows);
    void set_video_mode(uint8_t mode);
    void set_ega_vga(bool present);
    // Whether the console stands for a sysop's terminal (it does unless
    // set otherwise) or is headless.
    void set_on_terminal(bool on);
    void push_key(uint8_t key);
    void push_keys(std::string_view keys);
    void push_extended(uint8_t scan_code);  // 0, then the scan code
    size_t keys_left() const;
    // Screen text of absolute row y (1-based), 80 characters.
    std::string screen_row(int y) const;
    Cell screen_cell(int x, int y) const;
    int bells() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sim
