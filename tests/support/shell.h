// Shell commands for the process tests: run one, read what it printed, and
// quote a word for it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_support {

// Runs a shell command; its exit status.
inline int run(const std::string& command) { return std::system(command.c_str()); }

// Runs a shell command; what it printed.
inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// A word quoted for the shell.
inline std::string shell_word(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace test_support
