// A private tmux server with one pane, for the process tests that need a
// real terminal: a command runs in the pane, keys are sent to it, and its
// rows are read back as characters so that columns count as on the screen.
#pragma once

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell.h"

namespace test_support {

// UTF-8 text as characters.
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

class TmuxPane {
public:
    TmuxPane(const std::string& name, int columns, int rows, const std::string& command)
        : server_(name + "-" + std::to_string(::getpid())), rows_(rows) {
        started_ = run(tmux() + " new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                       shell_word(command)) == 0;
    }
    ~TmuxPane() { run(tmux() + " kill-server >/dev/null 2>&1"); }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    bool started() const { return started_; }
    // Keys by tmux's names ("F10", "M-b", "Enter"), or literal text.
    void keys(const std::string& names) { run(tmux() + " send-keys -t 0 " + names); }
    void type(const std::string& text) { run(tmux() + " send-keys -t 0 -l " + shell_word(text)); }

    std::vector<std::u32string> rows() {
        std::vector<std::u32string> out;
        std::istringstream in(output_of(tmux() + " capture-pane -p -t 0"));
        std::string line;
        while (std::getline(in, line)) out.push_back(decode_utf8(line));
        while (int(out.size()) < rows_) out.emplace_back();
        return out;
    }
    // Characters x to x + n - 1 of row y (1-based); a character outside
    // ASCII reads as '#'.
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
    std::string row_text(int y) { return text(rows(), 1, y, 80); }
    // The row (1-based) that holds the text, 0 when none does.
    int row_with(const std::string& wanted) {
        auto all = rows();
        for (int y = 1; y <= int(all.size()); ++y)
            if (text(all, 1, y, int(all[std::size_t(y - 1)].size())).find(wanted) != std::string::npos) return y;
        return 0;
    }
    // Waits until some row holds the text; false after the time-out.
    bool wait_for(const std::string& wanted, int seconds = 15) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (row_with(wanted) != 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string dump() {
        std::string all;
        int y = 1;
        for (const auto& row : rows()) {
            all += (y < 10 ? " " : "") + std::to_string(y) + "|" + text({row}, 1, 1, 80) + "|\n";
            ++y;
        }
        return all;
    }

private:
    std::string server_;
    int rows_;
    bool started_ = false;
    std::string tmux() const { return "tmux -L " + server_ + " -f /dev/null"; }
};

}  // namespace test_support
