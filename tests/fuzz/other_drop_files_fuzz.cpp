// libFuzzer target for the drop files of other boards (DOOR32.SYS,
// DOOR.SYS, DORINFOn.DEF) on the simulated PC: the file found in its
// directory or named, read and put into the board's records.  Not part of
// the normal build; with clang, from the source tree:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DDRAWPICK_VERSION='"fuzz"' \
//       tests/fuzz/other_drop_files_fuzz.cpp $(ls src/*/*.cpp | grep -v src/main.cpp) \
//       $(pkg-config --cflags --libs ncursesw libtelnet) -lpthread -o other-drop-files-fuzz
//   ./other-drop-files-fuzz -max_len=20000
//
// Input: one byte choosing the file (its low two bits: door32.sys,
// DOOR.SYS or DORINFO2.DEF; bit 2: named on the command line rather than
// found in its directory; bit 3: descriptor 5 handed down; bits 4 and 5:
// what it is, a socket, a tty or a file), then the file's bytes.  A fatal
// end of the door is a proper outcome; a crash, a hang, a file written
// beside the drop file, or records that say nothing of a caller after a
// read that went through are not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "board/other_drop_files.h"
#include "board/records.h"
#include "door/startup.h"
#include "game/game.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const names[] = {"door32.sys", "DOOR.SYS", "DORINFO2.DEF", "DOOR32.SYS"};
    const std::string name = names[data[0] & 3];
    const bool named = (data[0] & 4) != 0;
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);

    // A fresh machine for every input: the heap strings of one run are
    // never freed, so each run needs a heap of its own.
    platform::sim::Machine m;
    reset_program_state();
    init_local_screen();
    init_file_layer();
    init_debug_switch();
    m.make_dir("C:\\BBS");
    m.make_dir("C:\\DOOR");
    m.set_current_directory("C:\\DOOR");
    m.write_file("C:\\BBS\\" + name, file);
    // Descriptor 5 handed down or not, and a socket, a tty or a file.
    static const platform::DescriptorKind kinds[] = {platform::DescriptorKind::socket,
                                                     platform::DescriptorKind::terminal,
                                                     platform::DescriptorKind::other,
                                                     platform::DescriptorKind::socket};
    m.set_inherited_descriptor(5, (data[0] & 8) != 0, kinds[(data[0] >> 4) & 3]);
    m.set_args({"NONE", named ? "C:\\BBS\\" + name : "C:\\BBS"});
    m.set_time_limit_ms(3600 * 1000);
    init_startup();
    install_exit_handler();
    m.push_key('\r');  // ends the fifteen-second pause of a fatal end at once

    try {
        ShortStr<64> found = find_other_drop_file();
        if (found.empty()) std::abort();  // the file is there
        read_other_drop_file(found);
    } catch (const platform::sim::Exited&) {
        if (m.file_exists("C:\\DOOR\\DRAWPICK.LOG")) std::abort();  // a bad file leaves no log
        return 0;
    } catch (const platform::sim::Stuck&) {
        std::abort();  // a wait that never ends
    }
    const BoardData& b = board();
    if (b.pcboard_files || b.caller_full_name.empty() || b.pcb.time_allowed < 0) std::abort();
    auto com1 = platform::env().get("COM1");
    if (com1 && com1->rfind("fd:", 0) != 0 && com1->rfind("telnet:fd:", 0) != 0) std::abort();
    // Nothing beside the drop file, which is as it came.
    auto entries = std::filesystem::directory_iterator(m.host_path("C:\\BBS"));
    if (std::distance(begin(entries), end(entries)) != 1 || m.read_file("C:\\BBS\\" + name) != file) std::abort();
    return 0;
}
