// libFuzzer target for the board's files on the simulated PC: PCBOARD.DAT
// through the line reader, PCBOARD.SYS and the caller's users-file record,
// then the drop file written back.  Not part of the normal build; with
// clang, from the source tree:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DDRAWPICK_VERSION='"fuzz"' \
//       tests/fuzz/board_files_fuzz.cpp $(ls src/*/*.cpp | grep -v src/main.cpp) \
//       $(pkg-config --cflags --libs ncursesw libtelnet) -lpthread -o board-files-fuzz
//   ./board-files-fuzz -max_len=4000
//
// Input: two bytes giving the length of the drop file (little-endian), the
// drop file, then PCBOARD.DAT; the users file is PCBOARD.DAT's bytes again,
// so that records hold arbitrary bytes too.  A fatal end of the door (a
// caller not logged in, a record past the end, a number out of range) is a
// proper outcome; a crash, a hang or a drop file written back with other
// bytes than it came with is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/board_files.h"
#include "board/board_reader.h"
#include "board/records.h"
#include "door/startup.h"
#include "game/game.h"
#include "platform/sim.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t drop_size = std::size_t(data[0] | (data[1] << 8));
    if (drop_size > size - 2) drop_size = size - 2;
    std::string drop(reinterpret_cast<const char*>(data + 2), drop_size);
    std::string dat(reinterpret_cast<const char*>(data + 2 + drop_size), size - 2 - drop_size);

    // A fresh machine for every input: the heap strings of one run are
    // never freed, so each run needs a heap of its own.
    platform::sim::Machine m;
    reset_program_state();
    reset_reader();
    init_local_screen();
    init_file_layer();
    init_debug_switch();
    m.make_dir("C:\\PCB");
    m.write_file("C:\\PCB\\PCBOARD.SYS", drop);
    m.write_file("C:\\PCB\\PCBOARD.DAT", dat);
    m.write_file("C:\\PCB\\USERS", dat);
    m.set_args({"NONE", "C:\\PCB"});
    m.set_time_limit_ms(3600 * 1000);
    init_startup();
    install_exit_handler();
    m.push_key('\r');  // ends the fifteen-second pause of a fatal end at once

    try {
        read_pcboard_sys();
        read_pcboard_dat();
        load_user();
        // The users file path came from the input: only the demo path is
        // written back to.
        if (board().config.users_file.view() != "C:\\PCB\\USERS") return 0;
        write_pcboard_sys(DropMode::dropped);
    } catch (const platform::sim::Exited&) {
        return 0;
    } catch (const platform::sim::Stuck&) {
        std::abort();  // a wait that never ends
    }
    // Without PCB-G the dropped form hands every byte back as it came.
    if (m.read_file("C:\\PCB\\PCBOARD.SYS") != drop) std::abort();
    return 0;
}
