#include "support/door_process.h"

#include <fcntl.h>
#include <unistd.h>

namespace test_support {

pid_t start_built_door(const std::string& board_dir, std::vector<std::string> environment,
                       std::vector<std::string> more_words) {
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
    std::vector<char*> argv = {const_cast<char*>("drawpick"), const_cast<char*>("DRAWPICK.CFG"),
                               const_cast<char*>("C:\\PCB")};
    for (std::string& w : more_words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(121);
}

}  // namespace test_support
