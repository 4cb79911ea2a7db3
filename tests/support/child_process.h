// Running a piece of a test in a child process, for what must not touch
// the test program itself (the host's signal handling and command
// processor, faults, process exits).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace test_support {

struct ChildResult {
    int status = -1;      // exit code, or 128 + signal
    std::string errors;   // what the child wrote to stderr
};

// Runs body in a child process with its stderr captured; a body that
// returns ends the child with code 0.
inline ChildResult in_child(const std::function<void()>& body) {
    int p[2];
    if (::pipe(p) != 0) return {};
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        ::dup2(p[1], 2);
        body();
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(p[1]);
    ChildResult r;
    char buf[256];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) r.errors.append(buf, size_t(n));
    ::close(p[0]);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : -1;
    return r;
}

}  // namespace test_support
