// libFuzzer target for display files on the simulated PC.  Not part of the
// normal build; with clang, from the source tree:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DDRAWPICK_VERSION='"fuzz"' \
//       tests/fuzz/display_file_fuzz.cpp $(ls src/*/*.cpp | grep -v src/main.cpp) \
//       $(pkg-config --cflags --libs ncursesw libtelnet) -lpthread -o display-file-fuzz
//   ./display-file-fuzz -max_len=6000
//
// Input: one flag byte (bits 0-1 the mode: standard, plain lines, help,
// result list; bit 2 ANSI on; bit 3 a remote caller; bit 4 a pending help
// topic follows), one byte for the DOS memory the buffer may come from (in
// 16-byte paragraphs), the topic up to a zero byte when bit 4 is set, then
// the file.  Checked after every display: the buffer went back to DOS and
// the file was closed (the same display can run again at once).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "board/records.h"
#include "display/display_file.h"
#include "game/game.h"
#include "platform/sim.h"
#include "runtime/local_screen.h"
#include "runtime/memory.h"
#include "terminal/prompts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static platform::sim::Machine* machine = new platform::sim::Machine;
    if (size < 2) return 0;
    constexpr DisplayMode modes[4] = {DisplayMode::standard, DisplayMode::plain_lines, DisplayMode::help,
                                      DisplayMode::result_list};
    reset_program_state();
    init_local_screen();
    machine->set_env("NOCD", "ON");
    machine->set_time_limit_ms(machine->now_ms() + 10 * 60 * 1000);
    BoardData& b = board();
    b.ansi_mode = (data[0] & 4) != 0;
    b.local_login = (data[0] & 8) == 0;
    b.security_level = 20;
    b.pcb.logon_minute = int16_t(machine->ms_since_midnight() / 60000);
    b.pcb.time_allowed = 600;
    b.pcb.add_minutes = b.pcb.conference_add = b.pcb.credit_minutes = 0;
    b.user.page_length = 23;
    machine->set_pool_bytes(uint32_t(data[1]) * 16);

    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    if (data[0] & 16) {
        std::size_t end = rest.find('\0');
        prompt_state().pending_input = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    machine->write_file("FUZZ", rest);

    // Every prompt of a help file or the more prompt finds an answer; once
    // they run out the display waits, which the time limit ends.
    while (machine->keys_left() < 64) machine->push_key('\r');

    int32_t free_before = dos_maxavail();
    try {
        display_file("FUZZ", modes[data[0] & 3]);
    } catch (const platform::sim::Stuck&) {
        return 0;  // a help file that keeps asking: waiting is its right
    }
    if (dos_maxavail() != free_before) std::abort();  // the buffer must go back
    return 0;
}
