// ansi-view: the sysop's screen previewer.  Paints each file's bytes (code
// page 437 text with ANSI sequences) on the terminal through the door's own
// local ANSI interpreter, as the local screen would show them, and waits for
// a key after each file.  It needs a terminal, and ends (with the terminal
// put back) on SIGINT, SIGTERM or SIGHUP.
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
#include "runtime/local_screen.h"
#include "runtime/program_info.h"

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
    "Exit codes: 0 done, 1 a file cannot be read, no terminal, or ended by a\n"
    "signal (SIGINT, SIGTERM, SIGHUP), 2 no file named.\n"
    "More: man ansi-view.\n";

// The whole of a file, or false when it cannot be read.
bool read_whole_file(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The next key from the local keyboard; -1 once a signal has asked the
// viewer to end.
int next_key() {
    while (!console_key_waiting()) {
        if (platform::process().hang_up_signalled()) return -1;
        platform::clock().release_time_slice();  // until a key, a signal or a second
    }
    return console_read_key();
}

// Waits for one key; an extended key's second code is taken with it.  False
// when the viewer is to end.
bool wait_for_key() {
    int key = next_key();
    if (key == 0) key = next_key();
    return key >= 0;
}

// Shows the codes of the keys pressed, one key a line, until Q.
void show_keys() {
    stdout_writeln("Press keys to see their PC codes; Q ends.");
    for (;;) {
        int key = next_key();
        if (key < 0) return;
        char line[32];
        if (key == 0) {
            int scan = next_key();
            if (scan < 0) return;
            std::snprintf(line, sizeof line, "key 00 %02X", scan);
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

    if (!platform::host_terminal_present()) {
        std::fprintf(stderr, "ansi-view: not at a terminal: it shows the files on one and reads keys from it\n");
        return 1;
    }

    platform::install_host(argc, argv);
    platform::process().take_interrupt_as_hang_up();
    init_local_screen();
    bool ended_by_signal = false;
    if (keys) {
        show_keys();
        ended_by_signal = platform::process().hang_up_signalled();
    } else {
        for (const std::string& bytes : files) {
            stdout_write("\x1b[0m\x1b[2J");  // each file starts on a clear screen
            stdout_write(bytes);
            if (!wait_for_key()) {
                ended_by_signal = true;
                break;
            }
        }
    }
    platform::process().halt(ended_by_signal ? 1 : 0);
}
