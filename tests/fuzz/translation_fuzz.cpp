// libFuzzer target for the sysop's translation file and the board's
// file-security list on the simulated PC, with the commands they run.  Not
// part of the normal build; with clang, from the source tree:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DDRAWPICK_VERSION='"fuzz"' \
//       tests/fuzz/translation_fuzz.cpp $(ls src/*/*.cpp | grep -v src/main.cpp) \
//       $(pkg-config --cflags --libs ncursesw libtelnet) -lpthread -o translation-fuzz
//   ./translation-fuzz -max_len=4000
//
// Input: the caller's answer line, the caller's name, the translation file
// and the file-security list, separated by zero bytes.  The sysop's files
// lose every "~"; the caller's words after the first and the name
// always hold some.  Checked
// after every translation: each "~" of a command run stands inside one of
// its literal stretches (nothing of the caller's reaches a command as
// command text), and the list was closed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/board_reader.h"
#include "board/records.h"
#include "files/translate.h"
#include "game/game.h"
#include "platform/sim.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "terminal/prompts.h"

namespace {

// The next part of the input up to a zero byte.
std::string_view take_part(std::string_view& rest) {
    std::size_t end = rest.find('\0');
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
}

std::string without_tildes(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '~') out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static platform::sim::Machine* machine = new platform::sim::Machine;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string answer = std::string(take_part(rest)) + " ~ a~b;~'";
    std::string name = std::string(take_part(rest)) + "~'~";
    std::string translations = without_tildes(take_part(rest));
    std::string list = without_tildes(take_part(rest));

    free_str(board().config.file_security_list);  // the last run's, before the reset forgets it
    reset_program_state();
    reset_reader();
    init_local_screen();
    machine->set_env("NOCD", "ON");
    machine->set_time_limit_ms(machine->now_ms() + 10 * 60 * 1000);
    BoardData& b = board();
    b.local_login = true;
    b.security_level = 20;
    b.user.expert = 'Y';
    b.pcb.logon_minute = int16_t(machine->ms_since_midnight() / 60000);
    b.pcb.time_allowed = 600;
    b.pcb.add_minutes = b.pcb.conference_add = b.pcb.credit_minutes = 0;
    b.caller_full_name = name;
    savestr(b.config.file_security_list, "FSEC");
    machine->write_file("FSEC", list);
    machine->write_file("LNTXMORE", translations);
    machine->write_file("SHOWN", "a display file\r\n");
    while (machine->keys_left() < 64) machine->push_key('\r');

    std::size_t commands_before = machine->commands_run().size();
    prompt_state().pending_input = answer;
    try {
        translate_input("LNTXMORE");
    } catch (const platform::sim::Exited&) {
        return 0;  // a list the door cannot read is fatal, as it should be
    } catch (const platform::sim::Stuck&) {
        return 0;
    }
    if (reader_is_open()) std::abort();

    const auto& commands = machine->commands_run();
    for (std::size_t i = commands_before; i < commands.size(); ++i) {
        std::string_view tail = std::string_view(commands[i]).substr(commands[i].find('|') + 1);
        std::string covered(tail.size(), ' ');
        for (const platform::LiteralSpan& span : machine->command_spans()[i]) {
            if (std::size_t(span.start) + span.length > tail.size()) std::abort();  // a stretch past the tail
            for (std::size_t k = span.start; k < std::size_t(span.start) + span.length; ++k) covered[k] = 'L';
        }
        for (std::size_t k = 0; k < tail.size(); ++k)
            if (tail[k] == '~' && covered[k] != 'L') std::abort();  // the caller's text as command text
    }
    return 0;
}
