// File copy and move (the board's event file at logoff), and running an
// external command through the command processor with the caller's line
// handed over to it, then taking the command and the result text it left.
#include "files/commands.h"

#include <algorithm>
#include <optional>
#include <span>

#include "board/board_files.h"
#include "board/board_reader.h"
#include "board/records.h"
#include "board/startup.h"
#include "display/display_file.h"
#include "platform/platform.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/utilities.h"
#include "serial/dispatch.h"
#include "terminal/caller_log.h"
#include "terminal/guards.h"
#include "terminal/macros.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/status_area.h"

namespace {

// The command processor's switches before every command: a 1000-byte
// environment, and the one command run.
constexpr std::string_view command_switches = "/e:1000 /c ";

// I/O results of a move that could not be completed.
constexpr uint16_t io_read_error = 100;
constexpr uint16_t io_write_error = 101;

// Copies s to t in blocks as large as memory allows; true when every byte
// arrived.  A target that could not be filled is deleted.
bool copy_whole_file(std::string_view s, std::string_view t) {
    ShortStr<65> source = s;
    ShortStr<65> target = t;
    int16_t from = file_open(source, 0);
    if (from == -1) return false;
    // The buffer is sized before the target is made, so that a copy that
    // cannot run leaves an existing target as it was.
    int32_t size = std::min<int32_t>(32768, dos_maxavail() - 2048);
    if (size < 1) {
        file_close(from);
        log_message("Can't allocate COPY_FILE buffer!", true);
        return false;
    }
    int16_t to = file_create(target);
    if (to == -1) {
        file_close(from);
        return false;
    }
    DosBlock buffer;
    dos_getmem(buffer, static_cast<uint16_t>(size));

    int32_t read = 0;
    int32_t written = 0;
    do {
        read = file_read(from, buffer.bytes(), static_cast<uint16_t>(size));
        if (read < 0) break;  // the DOS layer has reported it; nothing is written for it
        file_write(to, buffer.bytes(), static_cast<uint16_t>(read));
        written = file_layer().short_write ? int32_t(file_last_result() & 0xFFFF) : read;
    } while (written == size);

    dos_freemem(buffer);
    file_close(from);
    file_close(to);
    if (read < 0) {
        file_delete(target);
        return false;
    }
    if (written != read) {
        file_delete(target);
        log_plain_message(concat("Sorry, no disk space for ", target.view()), true);
        return false;
    }
    return true;
}

}  // namespace

// Copies a file; nothing happens when the source cannot be read or the
// target cannot be made.
void copy_file(std::string_view source, std::string_view target) { copy_whole_file(source, target); }

// Moves a file under a new name: a rename, or a copy and delete when the
// rename is refused (another drive, an existing target).  The source is
// deleted only once the copy is complete.  A renamed file is touched so
// that its date and time become now.
uint16_t move_file(std::string_view old_name, std::string_view new_name) {
    ShortStr<65> from = old_name;
    ShortStr<65> to = new_name;
    if (platform::dos().rename(from, to).carry) {
        if (!copy_whole_file(from, to)) return io_write_error;
        file_delete(from);
        return 0;
    }
    int16_t handle = file_open(to, 2);
    if (handle == -1) return static_cast<uint16_t>(file_layer().last_file_error ? file_layer().last_file_error : 2);
    uint8_t first = 0;
    uint16_t result = 0;
    if (file_read(handle, &first, 1) != 1) {
        result = io_read_error;
    } else {
        file_seek(handle, 0, 0);
        file_write(handle, &first, 1);
        if (file_layer().short_write) result = io_write_error;
    }
    file_close(handle);
    return result;
}

// Runs an external command through the command processor, with the
// caller's line handed over to it for the length of the run.  The
// characters of command from callers_from on are the words a caller typed
// after it: each reaches the command as one literal argument, as does
// every value a macro of the command brings in.
void run_command(std::string_view command, std::size_t callers_from) {
    com_wait_sent();
    std::string_view own = command.substr(0, std::min(callers_from, command.size()));
    std::string_view callers = command.substr(own.size());

    CommandLine line;
    command_append(line, command_switches, false);
    expand_command_macros(own, line);
    // Each word of the caller's is one literal argument; whatever stands
    // between two words (a line end included) becomes one blank.
    for (std::size_t at = 0; at < callers.size();) {
        std::size_t end = at;
        while (end < callers.size() && uint8_t(callers[end]) > 32) ++end;
        if (end > at) {
            command_append(line, callers.substr(at, end - at), true);
        } else {
            while (end < callers.size() && uint8_t(callers[end]) <= 32) ++end;
            command_append(line, " ", false);
        }
        at = end;
    }

    bool logged = error_state().debug_log_open;
    if (logged) show_plain_line(concat("COMMAND: ", line.text.view().substr(command_switches.size())));
    check_command_length(line.text);
    if (line.text.empty()) return;

    std::optional<std::string_view> execsave = platform::env().get("EXECSAVE");
    bool save = execsave && *execsave == "ON" && board().pcboard_files;
    if (save) {
        save_user();
        write_pcboard_sys(DropMode::normal);
    }
    com_close();
    com_lend_line();
    platform::process().run_command_processor(start_state().comspec, line.text,
                                              std::span(line.literals, std::size_t(line.literal_count)));
    com_open();
    com_take_line_back();
    if (save) {
        read_pcboard_sys();
        load_user();
    }
    if (logged) show_plain_line("[BACK FROM SHELL]");

    output().line_count = 1;
    take_door_cmd();
    draw_status(StatusView::normal);
    show_result_file();
}

// Shows the result text a program left in $DOOR.RES, with drives and
// directories taken out of its words for a remote caller, and deletes it.
void show_result_file() {
    const ShortStr<50>& name = start_state().door_res_name;
    if (!file_exists(name)) return;
    beep();
    display_file(name, DisplayMode::result_list);
    file_delete(name);
    emit_newline();
}

// Takes the command line another program left in $DOOR.CMD as the caller's
// next answer, and deletes the file.
void take_door_cmd() {
    Str255& pending = prompt_state().pending_input;
    pending.clear();
    ShortStr<50> name = make_path(start_state().system_dir, "$DOOR.CMD");
    if (!file_exists(name)) return;
    if (reader_open(name)) {
        Str255 line = reader_line(254);
        pending = line;
        reader_close();
    }
    file_delete(name);
}
