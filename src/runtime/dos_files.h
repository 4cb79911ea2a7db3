// The DOS file layer: deny-nothing opens, retries of opens and reads that
// collide with another program, and one report line for every DOS failure.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "runtime/short_str.h"

struct TextFile;

struct FileLayerState {
    int16_t retry_count = 5;
    ShortStr<64> current_file_name;
    ShortStr<64> handle_names[11];  // handles 2 to 10
    uint16_t last_file_error = 0;
    bool short_write = false;
    uint32_t last_result = 0;       // DX:AX of the last call
    bool last_carry = false;
    // The caller is gone: a failure is reported once, with no pause and no
    // retry, so that the board gets its node back at once (as after its
    // hang-up signal).
    bool caller_gone = false;
};
FileLayerState& file_layer();
// Reads RETRY_COUNT; the unit's one-time initialisation.
void reset_file_layer();
void init_file_layer();

enum FileOp : int {
    op_open = 0, op_creat = 1, op_close = 2, op_times = 3, op_read = 4,
    op_write = 5, op_rseek = 6, op_lseek = 7, op_lock = 8, op_unlck = 9,
};
inline constexpr const char* file_op_names[10] = {
    "OPEN", "CREAT", "CLOSE", "TIMES", "READ", "WRITE", "RSEEK", "LSEEK", "LOCK", "UNLCK",
};

// Nobody waits for the door's files any more: the board has signalled the
// end of the door, or the caller is gone.
bool call_ending();

// The mode bit of the door's own files (its logs, its error report), which
// are never opened through a link.
inline constexpr uint8_t own_file = platform::dos_open_own_file;

int16_t file_open(std::string_view name, uint8_t mode);
int16_t file_create(std::string_view name);
// A new file only where the name is free; -1 without a report when
// something has it already (another program made it first).
int16_t file_create_new(std::string_view name);
// One DOS call and no report or pause when the file cannot be had, as the
// run time's own Reset and Rewrite do with I/O checks off; -1 on failure.
int16_t file_open_quietly(std::string_view name, uint8_t mode);
int16_t file_create_quietly(std::string_view name);
// The handle's data on the disk (DOS 68h).
void file_commit(int16_t handle);
void file_close(int16_t handle);
int32_t file_read(int16_t handle, void* buffer, uint16_t count);  // bytes, or -1
void file_write(int16_t handle, const void* buffer, uint16_t count);
void file_seek(int16_t handle, int32_t offset, uint8_t method);
void file_seek_record(int16_t handle, uint16_t record, uint16_t size, uint8_t method);
uint32_t file_last_result();
void file_seek_append(int16_t handle);
void file_delete(std::string_view name);
bool file_exists(std::string_view name);
bool file_lock(int16_t handle, int32_t offset, uint16_t length);
void file_unlock(int16_t handle, int32_t offset, uint16_t length);
void report_file_error(int operation);
void pause_ms(int32_t ms);
