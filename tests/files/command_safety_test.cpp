// Words a caller types after a translated command, and a caller's record
// that a macro of the command brings in, reach a real shell only as the
// program's arguments: nothing in them can start another program.
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "board/records.h"
#include "door/startup.h"
#include "files/translate.h"
#include "game/game.h"
#include "platform/host_services.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/dos_files.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "terminal/prompts.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_all;

TEST(CommandSafety, CallersWordsAndRecordFieldsAreOnlyEverArguments) {
    fs::path dir = fs::temp_directory_path() / ("drawpick-safety-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path x = dir / "X";  // what an injected command would make in the door's folder
    std::string args = (dir / "ARGS").string();

    struct Case {
        std::string typed;  // after the translated word
        std::string name;   // the caller's name in the record
        std::vector<std::string> expected;  // the program's arguments
    };
    // The command names the caller first; the caller's words follow, split
    // at blanks and line ends, without "<", ">" and "|".
    const std::vector<Case> cases = {
        {";touch X", "JOHN DOE", {"JOHN DOE", ";touch", "X"}},
        {"&& touch X", "JOHN DOE", {"JOHN DOE", "&&", "touch", "X"}},
        {"$(touch X)", "JOHN DOE", {"JOHN DOE", "$(touch", "X)"}},
        {"`touch X`", "JOHN DOE", {"JOHN DOE", "`touch", "X`"}},
        {"one\ntouch X", "JOHN DOE", {"JOHN DOE", "one", "touch", "X"}},
        {"it's ' ;touch X", "JOHN DOE", {"JOHN DOE", "it's", "'", ";touch", "X"}},
        {"<X >X |touch X", "JOHN DOE", {"JOHN DOE", "X", "X", "touch", "X"}},
        {"", "';touch X;'", {"';touch X;'"}},
        {"", "$(touch X)\"`touch X`", {"$(touch X)\"`touch X`"}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + " / " + c.name);
        fs::remove(args);
        test_support::ChildResult r = test_support::in_child([&] {
            fs::current_path(dir);
            platform::sim::Machine m;
            reset_program_state();
            init_local_screen();
            init_file_layer();
            m.set_env("COMSPEC", "/bin/sh");
            m.make_dir("C:\\PCB");
            m.set_args({"NONE", "C:\\PCB", "LOCAL"});
            init_startup();
            BoardData& b = board();
            b.local_login = true;
            b.security_level = 10;
            b.caller_full_name = c.name;
            // The program writes each argument it receives on a line of its own.
            m.write_file("SHOWARGS", "for a; do printf '%s\\n' \"$a\"; done > '" + args + "'\n");
            m.write_file("LNTXMORE", "0 SHOW EXEC-C:\\SHOWARGS $NAME$\r\n");
            static char arg0[] = "drawpick";
            static char* argv[] = {arg0, nullptr};
            platform::set_process(platform::host::host_process(1, argv));
            prompt_state().pending_input = "SHOW " + c.typed;
            translate_input("LNTXMORE");
            if (prompt_state().pending_input != "/") std::fprintf(stderr, "next answer: %s\n", prompt_state().pending_input.str().c_str());
        });
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(r.errors, "");
        std::string want;
        for (const std::string& word : c.expected) want += word + "\n";
        EXPECT_EQ(read_all(args), want);
        EXPECT_FALSE(fs::exists(x));
    }

    // The same text as the sysop's own command does make the file: the
    // check above could have failed.
    test_support::ChildResult r = test_support::in_child([&] {
        fs::current_path(dir);
        static char arg0[] = "drawpick";
        static char* argv[] = {arg0, nullptr};
        platform::host::host_process(1, argv)->run_command_processor("/bin/sh", "/e:1000 /c echo ;touch X");
    });
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(fs::exists(x));
    fs::remove_all(dir);
}

}  // namespace
