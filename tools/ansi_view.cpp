// ansi-view: the sysop's screen previewer.  Paints each file's bytes (code
// page 437 text with ANSI sequences) on the terminal through the door's own
// local ANSI interpreter, as the local screen would show them, and waits for
// a key after each file.
//
//   ansi-view FILE...   preview the files, one key after each
//   ansi-view --keys    show the PC code of every key pressed; Q ends
//   ansi-view --help, ansi-view --version
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "program_info.h"
#include "runtime/local_screen.h"

namespace {

constexpr char help_text[] =
    "Usage: ansi-view FILE...\n"
    "       ansi-view --keys\n"
    "       ansi-view --help | --version\n"
    "\n"
    "Shows display files (code page 437 text with ANSI sequences, such as the\n"
    "door's menu screen DRAWPICK.SCR) at this terminal the way DRAWPICK's local\n"
    "screen shows them, one file after another: each starts on a clear screen\n"
    "and waits for a key.  The terminal needs 80 columns and 25 rows.\n"
    "\n"
    "  --keys   shows the PC code of every key pressed (an extended key as 00 and\n"
    "           its scan code), as the door's sysop keys receive them; Q ends\n"
    "\n"
    "Exit codes: 0 done, 1 a file cannot be read, 2 no file named.\n"
    "More: man ansi-view.\n";

// The whole of a file, or false when it cannot be read.
bool read_whole_file(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Waits for one key; an extended key's second code is taken with it.
void wait_for_key() {
    if (console_read_key() == 0) console_read_key();
}

// Shows the codes of the keys pressed, one key a line, until Q.
void show_keys() {
    stdout_writeln("Press keys to see their PC codes; Q ends.");
    for (;;) {
        uint8_t key = console_read_key();
        char line[32];
        if (key == 0) {
            std::snprintf(line, sizeof line, "key 00 %02X", console_read_key());
        } else {
            std::snprintf(line, sizeof line, "key %02X", key);
        }
        stdout_writeln(line);
        if (key == 'q' || key == 'Q') return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = answer_help_or_version(argc, argv, "ansi-view", help_text); code != not_answered) return code;
    if (argc < 2) {
        std::fprintf(stderr, "usage: ansi-view FILE...\n       ansi-view --keys\n");
        return 2;
    }
    const bool keys = argc == 2 && std::strcmp(argv[1], "--keys") == 0;
    std::vector<std::string> files;
    if (!keys) {
        for (int i = 1; i < argc; ++i) {
            std::string bytes;
            if (!read_whole_file(argv[i], bytes)) {
                std::fprintf(stderr, "ansi-view: cannot read %s\n", argv[i]);
                return 1;
            }
            files.push_back(std::move(bytes));
        }
    }

    platform::install_host(argc, argv);
    init_local_screen();
    if (keys) {
        show_keys();
    } else {
        for (const std::string& bytes : files) {
            stdout_write("\x1b[0m\x1b[2J");  // each file starts on a clear screen
            stdout_write(bytes);
            wait_for_key();
        }
    }
    platform::process().halt(0);
}
