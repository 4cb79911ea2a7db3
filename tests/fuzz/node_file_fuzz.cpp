// libFuzzer target for the node status file on the simulated PC: the node
// list, the chat-request look and this node's status write, on a file of
// arbitrary bytes.  Not part of the normal build; with clang, from the
// source tree:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DDRAWPICK_VERSION='"fuzz"' \
//       tests/fuzz/node_file_fuzz.cpp $(ls src/*/*.cpp | grep -v src/main.cpp) \
//       $(pkg-config --cflags --libs ncursesw libtelnet) -lpthread -o node-file-fuzz
//   ./node-file-fuzz -max_len=20000
//
// Input: one byte giving this node's number (0 means none), then the node
// file.  The list and the request look must leave the file's size as it
// was (the list must not change it at all); after this node's status write
// the file must have a header that holds this node and a record that reads
// back as written.  A crash, a hang or a read past the end of a buffer is a
// fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/records.h"
#include "game/game.h"
#include "platform/sim.h"
#include "runtime/dos_files.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "sysop/nodes.h"

namespace {

uint32_t word_at(const std::string& f, std::size_t at) {
    return uint8_t(f[at]) | (uint32_t(uint8_t(f[at + 1])) << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int node = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* name = "C:\\PCB\\PCBSTAT.XXX";

    platform::sim::Machine m;
    reset_program_state();
    init_local_screen();
    init_file_layer();
    m.make_dir("C:\\PCB");
    m.write_file(name, bytes);
    m.write_file("C:\\PCB\\CALLER.LOG1", "");
    BoardData& b = board();
    b.local_login = true;
    b.ansi_mode = true;
    b.security_level = 10;
    b.pcb.logon_minute = 600;
    b.pcb.time_allowed = 600;
    b.pcb.add_minutes = 0;
    b.pcb.conference_add = 0;
    b.pcb.credit_minutes = 0;
    b.user.page_length = 0;
    b.config.multi_node = true;
    b.config.request_check_seconds = 0;
    savestr(b.config.node_status_file, name);
    savestr(b.config.node_number, node ? std::to_string(node) : std::string());
    savestr(b.config.caller_log, "C:\\PCB\\CALLER.LOG" + std::to_string(node));

    try {
        show_node_list();
        if (m.read_file(name) != bytes) std::abort();
        check_chat_request();
        if (m.read_file(name).size() != bytes.size()) std::abort();

        set_node_status('A', "JOHN DOE", "ANYTOWN", "Fuzzing");
        std::string f = m.read_file(name);
        if (node == 0) {
            // Without a node number nothing is written.
            if (f != bytes) std::abort();
            return 0;
        }
        if (f.size() < 6) std::abort();
        uint32_t count = word_at(f, 2), record_size = word_at(f, 4);
        if (count < uint32_t(node) || record_size < 104) std::abort();
        uint32_t bitmap = (count + 7) / 8;
        uint32_t at = 6 + 2 * bitmap + uint32_t(node - 1) * record_size;
        if (f.size() < at + 104) std::abort();
        if (f[at] != 'A' || f.compare(at + 4, 9, std::string("JOHN DOE\0", 9)) != 0) std::abort();
        if ((uint8_t(f[6 + bitmap + (node - 1) / 8]) & (1u << ((node - 1) % 8))) == 0) std::abort();
        show_node_list();
    } catch (const platform::sim::Exited&) {
        std::abort();  // nothing here may end the door
    } catch (const platform::sim::Stuck&) {
        std::abort();  // a wait that never ends
    }
    return 0;
}
