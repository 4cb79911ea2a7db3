// The run time's way to give up (error_exit and the wrappers that end in
// it, all taking the door's fatal road), the exit handler that turns
// run-time failures into reports, the door's error log and the debug log.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"
#include "runtime/text_files.h"

struct ErrorState {
    int16_t input_error_count = 0;
    int16_t last_warned_minutes = 99;
    bool debug_flag = false;
    bool debug_log_open = false;
    TextFile debug_log;
    TextFile* report_target = nullptr;  // standard output unless the debug log is open
    bool exit_handler_installed = false;
    void (*previous_exit_proc)() = nullptr;
    ShortStr<64> debug_log_name;  // CAPFILE, or DEBUG.OUT with the node (start-up)
};
ErrorState& error_state();
// The debug unit's one-time initialisation: LNTDEBUG and the report target.
void reset_error_state();
void init_debug_switch();
// Where DOS error reports go.
TextFile& report_target();

ShortStr<64> error_text(int16_t code);
void install_exit_handler();
void exit_handler();
void write_error_report(std::string_view header, std::string_view text);
[[noreturn]] void error_exit(std::string_view text);
[[noreturn]] void cant_open(uint16_t code);
int16_t open_or_fail(std::string_view name, uint8_t mode, uint16_t code);
void set_file_macro(int16_t handle);
void read_checked(int16_t handle, void* buffer, uint16_t count);
void write_checked(int16_t handle, const void* buffer, uint16_t count);
void read_record(std::string_view name, uint16_t record, void* buffer, uint16_t size);
void write_record(std::string_view name, uint16_t record, const void* buffer, uint16_t size);
void open_debug_log();
void close_debug_log();

// Run-time failure codes of the door's own checks (range, heap).
inline constexpr uint16_t rt_range_check = 201;
inline constexpr uint16_t rt_heap_overflow = 203;
// Ends the door through the run-time error path with the given code.
[[noreturn]] void run_time_error(uint16_t code);
