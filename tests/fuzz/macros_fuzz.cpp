// libFuzzer target for macro expansion on the simulated PC.  Not part of the
// normal build; with clang, from the source tree:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DDRAWPICK_VERSION='"fuzz"' \
//       tests/fuzz/macros_fuzz.cpp $(ls src/*/*.cpp | grep -v src/main.cpp) \
//       $(pkg-config --cflags --libs ncursesw libtelnet) -lpthread -o macros-fuzz
//   ./macros-fuzz -max_len=600
//
// Input: one flag byte (bit 0 ANSI on, bit 1 the caller is a member of every
// conference), one byte for the board's highest conference, then up to three
// texts separated by zero bytes: the text to expand, the caller's name and
// the $3$ slot.  The caller's name must come out of "<@USER@>" as it stands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "board/records.h"
#include "game/game.h"
#include "platform/sim.h"
#include "runtime/local_screen.h"
#include "runtime/message_slots.h"
#include "terminal/macros.h"
#include "terminal/output.h"
#include "terminal/status_area.h"

namespace {

// Takes the next zero-terminated piece off the front of the input.
std::string_view next_piece(std::string_view& rest) {
    std::size_t end = rest.find('\0');
    std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static platform::sim::Machine* machine = new platform::sim::Machine;
    if (size < 2) return 0;
    reset_program_state();
    init_local_screen();
    BoardData& b = board();
    b.local_login = true;
    b.ansi_mode = (data[0] & 1) != 0;
    if (data[0] & 2)
        for (uint8_t& flag : status_state().conference_flags) flag = 0x80;
    b.highest_conference = data[1];
    b.user.page_length = 23;

    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    Str255 text(next_piece(rest));
    b.caller_full_name = next_piece(rest);
    macro_slots().p3 = next_piece(rest);

    // Every @WAIT@ finds an answer waiting.
    while (machine->keys_left() < 64) machine->push_key('\r');

    Str255 before = text;
    expand_macros(text);
    std::string_view in = before.view();
    if (in.find('$') == std::string_view::npos && in.find('@') == std::string_view::npos &&
        text.view() != in)
        std::abort();  // a text without placeholders must come back unchanged

    // The caller's name comes out as it stands, whatever it holds.
    Str255 framed("<@USER@>");
    expand_macros(framed);
    if (framed.view() != concat("<", b.caller_full_name.view(), ">").view()) std::abort();
    return 0;
}
