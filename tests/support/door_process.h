// The built door started as a board starts it: in the board's DOOR folder,
// with "DRAWPICK.CFG C:\PCB" (and the words given after them) and only the
// environment given, standard input, output and error on /dev/null
// (headless).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// The door's process id (the child has started; it ends with 120 when the
// folder is missing, 121 when the program cannot be run).
pid_t start_built_door(const std::string& board_dir, std::vector<std::string> environment,
                       std::vector<std::string> more_words = {});
// The same with all of the door's words after its name given, and one
// descriptor of the caller's handed down to the door as descriptor `as`,
// the way a board hands a caller's socket down (none when handed_down is
// -1).
pid_t start_built_door_with(const std::string& board_dir, std::vector<std::string> environment,
                            std::vector<std::string> words, int handed_down = -1, int as = -1);
// The same with the caller's ends as the door's standard input and output,
// the way a "stdio" board starts a door (standard error stays /dev/null);
// -1 leaves that one closed.
pid_t start_built_door_on_stdio(const std::string& board_dir, std::vector<std::string> environment,
                                std::vector<std::string> words, int input, int output);
// Kills a door a test leaves running and waits for it; door becomes -1
// (nothing happens when it is not above 0).
void kill_door(pid_t& door);

}  // namespace test_support
