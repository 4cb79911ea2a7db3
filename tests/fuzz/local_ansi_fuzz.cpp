// libFuzzer target for the local ANSI interpreter on the simulated PC.  Not
// part of the normal build; with clang, from the source tree:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DDRAWPICK_VERSION='"fuzz"' \
//       tests/fuzz/local_ansi_fuzz.cpp $(ls src/*/*.cpp | grep -v src/main.cpp) \
//       $(pkg-config --cflags --libs ncursesw libtelnet) -lpthread -o local-ansi-fuzz
//   ./local-ansi-fuzz -max_len=4000
//
// Input: one byte choosing where the stream is cut in two (as a long write
// reaches the driver in pieces), one byte of window and video-mode choices,
// then the bytes written to standard output.  The stream is carried out
// once whole and once cut; both must leave the same screen, and the cursor
// must stay inside the window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/local_screen.h"

namespace {

// Everything the stream leaves behind that a cut could change.
std::vector<uint8_t> screen_state() {
    platform::Console& con = platform::console();
    std::vector<uint8_t> s;
    for (int y = 1; y <= con.rows(); ++y)
        for (int x = 1; x <= 80; ++x) {
            s.push_back(con.cell(x, y).ch);
            s.push_back(con.cell(x, y).attr);
        }
    s.push_back(uint8_t(con.where_x()));
    s.push_back(uint8_t(con.where_y()));
    s.push_back(con.text_attr());
    s.push_back(local_screen().cursor_moved);
    s.push_back(local_screen().saved_x);
    s.push_back(local_screen().saved_y);
    return s;
}

// Carries out the stream in the given pieces from a fresh start.
std::vector<uint8_t> run(uint8_t choices, std::string_view first, std::string_view second) {
    reset_program_state();
    platform::console().set_text_attr(0x07);
    init_local_screen();
    platform::console().clear_window();
    if (choices & 1) text_window(local_screen().text_rows);
    if (choices & 2) console_window(11, 5, 60, 15);
    local_ansi_driver(first);
    local_ansi_driver(second);
    platform::Console& con = platform::console();
    int width = con.window_x2() - con.window_x1() + 1, height = con.window_y2() - con.window_y1() + 1;
    if (con.where_x() < 1 || con.where_x() > width || con.where_y() < 1 || con.where_y() > height)
        std::abort();  // the cursor left the window
    return screen_state();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static platform::sim::Machine* machine = new platform::sim::Machine;
    if (size < 2) return 0;
    uint8_t cut_choice = data[0], choices = data[1];
    machine->set_video_mode((choices & 4) ? 7 : 3);
    std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
    std::size_t cut = stream.empty() ? 0 : cut_choice % (stream.size() + 1);
    std::vector<uint8_t> whole = run(choices, stream, {});
    std::vector<uint8_t> pieces = run(choices, stream.substr(0, cut), stream.substr(cut));
    if (whole != pieces) std::abort();  // a cut changed what the stream does
    return 0;
}
