#include "support/door_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace test_support {

pid_t start_built_door(const std::string& board_dir, std::vector<std::string> environment,
                       std::vector<std::string> more_words) {
    std::vector<std::string> words = {"DRAWPICK.CFG", "C:\\PCB"};
    words.insert(words.end(), more_words.begin(), more_words.end());
    return start_built_door_with(board_dir, std::move(environment), std::move(words));
}

namespace {

// One of the test's descriptors, handed down to the door as another.
struct HandedDown {
    int from;
    int as;
};

pid_t start_door(const std::string& board_dir, std::vector<std::string> environment,
                 std::vector<std::string> words, std::vector<HandedDown> handed_down) {
#ifdef DRAWPICK_BINARY_DIR
    const std::string binary = std::string(DRAWPICK_BINARY_DIR) + "/drawpick";
#else
    const std::string binary = "build/drawpick";
#endif
    pid_t door = ::fork();
    if (door != 0) return door;
    if (::chdir((board_dir + "/DOOR").c_str()) != 0) ::_exit(120);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);  // only its copies on 0, 1 and 2 are handed down
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (const HandedDown& d : handed_down) {
        if (d.from < 0) {
            ::close(d.as);  // the board leaves it closed
            continue;
        }
        if (d.from != d.as) ::dup2(d.from, d.as);
    }
    // The door gets what a board hands it and nothing else: a caller's end
    // of a connection that leaked into the door would keep the line open
    // after the caller hung up.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    for (const HandedDown& d : handed_down)
        if (d.from >= 0) ::fcntl(d.as, F_SETFD, 0);
    std::vector<char*> argv = {const_cast<char*>("drawpick")};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(121);
}

}  // namespace

pid_t start_built_door_with(const std::string& board_dir, std::vector<std::string> environment,
                            std::vector<std::string> words, int handed_down, int as) {
    std::vector<HandedDown> given;
    if (handed_down >= 0) given.push_back({handed_down, as});
    return start_door(board_dir, std::move(environment), std::move(words), given);
}

pid_t start_built_door_on_stdio(const std::string& board_dir, std::vector<std::string> environment,
                                std::vector<std::string> words, int input, int output) {
    return start_door(board_dir, std::move(environment), std::move(words), {{input, 0}, {output, 1}});
}

void kill_door(pid_t& door) {
    if (door <= 0) return;
    ::kill(door, SIGKILL);
    ::waitpid(door, nullptr, 0);
    door = -1;
}

}  // namespace test_support
