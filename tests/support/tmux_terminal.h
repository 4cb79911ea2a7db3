// A real terminal for the process tests: a private tmux server (its own
// socket, no configuration file) with one 80 x 25 window per command, the
// keys a sysop or a caller types, and the rows read back from a window.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell.h"

namespace test_support {

// UTF-8 text as characters, so that columns count as on the screen.
inline std::u32string decode_utf8(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t v = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += v;
        i += std::size_t(extra + 1);
    }
    return out;
}

// The exit code that a window's command line wrote into the file ("...;
// echo $? > FILE"), once it is there; -1 when it is not there in time.
inline int exit_code_written(const std::filesystem::path& file, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(file);
    int code = -1;
    in >> code;
    return code;
}

class TmuxTerminal {
public:
    // The server, named after the test and this process, with the command
    // in window 0.
    TmuxTerminal(const std::string& name, const std::string& command)
        : server_(name + "-" + std::to_string(::getpid())) {
        run(tmux() + " new-session -d -x 80 -y 25 " + shell_word(command));
    }
    ~TmuxTerminal() { run(tmux() + " kill-server >/dev/null 2>&1"); }
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    // A further window with its own command; its number.
    int open_window(const std::string& command) {
        run(tmux() + " new-window -d " + shell_word(command));
        return ++windows_;
    }

    // Keys in tmux's send-keys words ("1 Enter").
    void keys(const std::string& keys, int window = 0) {
        run(tmux() + " send-keys -t " + target(window) + " " + keys);
    }

    std::vector<std::u32string> rows(int window = 0) {
        std::vector<std::u32string> out;
        std::istringstream in(output_of(tmux() + " capture-pane -p -t " + target(window)));
        std::string line;
        while (std::getline(in, line)) out.push_back(decode_utf8(line));
        while (out.size() < 25) out.emplace_back();
        return out;
    }

    // Characters x to x + n - 1 of row y (1-based), as plain ASCII where
    // they are ASCII and "#" where they are not.
    static std::string text(const std::vector<std::u32string>& rows, int x, int y, int n) {
        std::string out;
        const std::u32string& row = rows[std::size_t(y - 1)];
        for (int i = 0; i < n; ++i) {
            std::size_t at = std::size_t(x - 1 + i);
            char32_t c = at < row.size() ? row[at] : U' ';
            out += c < 0x80 ? char(c) : '#';
        }
        return out;
    }

    // Waits until some row of the window holds the text; false after the
    // time-out.
    bool wait_for(const std::string& wanted, int seconds = 15, int window = 0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& row : rows(window))
                if (text({row}, 1, 1, int(row.size())).find(wanted) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Waits until no row of the window holds the text; false after the
    // time-out.
    bool wait_until_gone(const std::string& text, int seconds = 15, int window = 0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (dump(window).find(text) == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The process id of the program the window runs.
    pid_t pid(int window = 0) {
        return pid_t(std::atoi(output_of(tmux() + " display-message -p -t " + target(window) + " '#{pane_pid}'").c_str()));
    }

    // The window's rows as text, for a failure message.
    std::string dump(int window = 0) {
        std::string all;
        for (const auto& row : rows(window)) all += text({row}, 1, 1, 80) + "\n";
        return all;
    }

private:
    std::string server_;
    int windows_ = 0;
    std::string tmux() const { return "tmux -L " + server_ + " -f /dev/null"; }
    static std::string target(int window) { return ":" + std::to_string(window) + ".0"; }
};

}  // namespace test_support
