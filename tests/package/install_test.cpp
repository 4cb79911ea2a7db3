// The door as a sysop installs it: the tree `cmake --install` leaves in a
// scratch prefix (its files, their modes and bytes, the man pages), the
// installed door playing a local call on the installed demo board, the
// README's remote-call recipe run as it stands, and the Debian package
// built from the same rules, listed and unpacked into a scratch root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "support/loopback.h"
#include "support/shell.h"
#include "support/tmux_terminal.h"

namespace {

namespace fs = std::filesystem;
using namespace test_support;

const fs::path prefix = DRAWPICK_TEST_PREFIX;
const fs::path source = DRAWPICK_SOURCE_DIR;

// A file's path under the prefix and its permission bits (0755, 0644).
using Tree = std::map<std::string, unsigned>;

// What the install rules must put under a prefix: the three programs, a man
// page for each, the README, the game's two files, and every file of the
// demo board.
Tree expected_tree() {
    Tree t = {
        {"bin/drawpick", 0755},
        {"bin/make-pcboard-sys", 0755},
        {"bin/ansi-view", 0755},
        {"share/man/man1/drawpick.1.gz", 0644},
        {"share/man/man1/make-pcboard-sys.1.gz", 0644},
        {"share/man/man1/ansi-view.1.gz", 0644},
        {"share/doc/drawpick/README.md", 0644},
        {"share/drawpick/DRAWPICK.CNF", 0644},
        {"share/drawpick/DRAWPICK.SCR", 0644},
    };
    for (const auto& e : fs::recursive_directory_iterator(source / "demo"))
        if (e.is_regular_file())
            t["share/drawpick/demo/" + fs::relative(e.path(), source / "demo").string()] = 0644;
    return t;
}

// The regular files under root with their permission bits, and every
// directory whose mode is not 0755.
Tree tree_of(const fs::path& root, std::vector<std::string>& odd_directories) {
    Tree t;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        EXPECT_EQ(::lstat(e.path().c_str(), &st), 0) << e.path();
        std::string relative = fs::relative(e.path(), root).string();
        if (S_ISDIR(st.st_mode)) {
            if ((st.st_mode & 07777) != 0755) odd_directories.push_back(relative);
        } else {
            t[relative] = st.st_mode & (S_ISREG(st.st_mode) ? 07777 : 0170000);
        }
    }
    return t;
}

TEST(InstallTree, HoldsTheProgramsPagesGameFilesAndDemoBoardWithTheirModes) {
    std::vector<std::string> odd_directories;
    EXPECT_EQ(tree_of(prefix, odd_directories), expected_tree());
    EXPECT_TRUE(odd_directories.empty()) << odd_directories.front();
    EXPECT_EQ(read_all(prefix / "share/drawpick/DRAWPICK.SCR"), read_all(source / "demo/DOOR/DRAWPICK.SCR"));
    EXPECT_EQ(read_all(prefix / "share/drawpick/DRAWPICK.CNF"), read_all(source / "demo/DOOR/DRAWPICK.CNF"));
    for (const auto& [path, mode] : expected_tree()) {
        if (!path.starts_with("share/drawpick/demo/")) continue;
        EXPECT_EQ(read_all(prefix / path), read_all(source / "demo" / path.substr(20))) << path;
    }
    EXPECT_EQ(output_of(shell_word((prefix / "bin/drawpick").string()) + " --version"),
              "drawpick " DRAWPICK_VERSION "\n");
}

// Each installed page is its source, compressed, and groff finds nothing
// to warn about in it.
TEST(InstallTree, ManPagesAreTheSourcesAndRenderWithoutWarnings) {
    if (run("command -v groff >/dev/null") != 0) GTEST_SKIP() << "groff is not installed";
    for (const char* page : {"drawpick", "make-pcboard-sys", "ansi-view"}) {
        SCOPED_TRACE(page);
        std::string packed = shell_word((prefix / "share/man/man1" / (std::string(page) + ".1.gz")).string());
        EXPECT_EQ(output_of("gzip -dc " + packed), read_all(source / "man" / (std::string(page) + ".1")));
        EXPECT_EQ(output_of("gzip -dc " + packed + " | groff -man -ww -z -Tutf8 2>&1"), "");
    }
}

// A scratch copy of the installed demo board, as a sysop makes one.
fs::path copy_of_installed_demo(const std::string& name) {
    fs::path board = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(board);
    fs::copy(prefix / "share/drawpick/demo", board, fs::copy_options::recursive);
    return board;
}

TEST(InstallTree, InstalledDoorPlaysALocalCallOnTheInstalledDemoBoard) {
    if (run("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    fs::path board = copy_of_installed_demo("drawpick-installed");
    fs::path exit_file = board / "exit-code";
    std::string command = "cd " + shell_word((board / "DOOR").string()) + " && DOSDRIVE_C=" +
                          shell_word(board.string()) + " " + shell_word((prefix / "bin/drawpick").string()) +
                          " DRAWPICK.CFG 'C:\\PCB' LOCAL; echo $? > " + shell_word(exit_file.string()) + "; sleep 60";
    {
        TmuxTerminal t("drawpick-installed", command);
        ASSERT_TRUE(t.wait_for("MENU ITEMS")) << t.dump();
        EXPECT_TRUE(t.wait_for("L O T T E R Y   N U M B E R   P I C K E R")) << "the installed menu screen\n"
                                                                             << t.dump();
        t.keys("6 Enter");
        EXPECT_EQ(exit_code_written(exit_file, 20), 0) << t.dump();
    }
    std::string log = read_all(board / "PCB/CALLER.LOG");
    EXPECT_NE(log.find("SYSOP Off Normally"), std::string::npos) << log;
    EXPECT_EQ(read_all(prefix / "share/drawpick/demo/PCB/CALLER.LOG"), "") << "the installed board stays as shipped";
    fs::remove_all(board);
}

// The fenced block after the first line of the README that holds marker,
// and the block after that one.
std::pair<std::string, std::string> readme_blocks_after(const std::string& marker) {
    std::string readme = read_all(source / "README.md");
    std::size_t at = readme.find(marker);
    if (at == std::string::npos) return {};
    auto block = [&](std::size_t from, std::size_t& end) {
        std::size_t open = readme.find("```sh\n", from);
        if (open == std::string::npos) return std::string();
        open += 6;
        end = readme.find("```\n", open);
        return readme.substr(open, end - open);
    };
    std::size_t end = at;
    std::string first = block(at, end);
    std::string second = block(end + 4, end);
    return {first, second};
}

// Every occurrence of from in text replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The README's lines for a remote call by hand, run as they stand in one
// terminal with the installed programs on PATH, the demo board where this
// prefix has it and a free port for 2323; the caller's line in another
// terminal is Debian's telnet.
TEST(InstallTree, ReadmeRemoteCallRecipeServesATelnetCaller) {
    if (run("command -v tmux >/dev/null && command -v telnet >/dev/null") != 0)
        GTEST_SKIP() << "tmux or telnet is missing";
    auto [door_lines, caller_lines] = readme_blocks_after("<!-- remote-call recipe:");
    const std::string demo_line = "demo=/usr/share/drawpick/demo\n";
    ASSERT_TRUE(door_lines.starts_with(demo_line)) << door_lines;
    ASSERT_NE(door_lines.find(" drawpick DRAWPICK.CFG 'C:\\PCB'\n"), std::string::npos) << door_lines;
    ASSERT_EQ(caller_lines, "telnet 127.0.0.1 2323\n");
    std::string port = std::to_string(free_port());
    door_lines.replace(0, demo_line.size(), "demo=" + shell_word((prefix / "share/drawpick/demo").string()) + "\n");
    door_lines = replaced(door_lines, "2323", port);
    caller_lines = replaced(caller_lines, "2323", port);

    fs::path out = fs::temp_directory_path() / ("drawpick-recipe-" + std::to_string(::getpid()));
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(out / "door.sh") << "PATH=" << shell_word((prefix / "bin").string()) << ":$PATH\n"
                                   << door_lines << "echo $? > " << shell_word((out / "exit-code").string()) << "\n"
                                   << "echo \"$scratch\" > " << shell_word((out / "scratch").string()) << "\n";
    {
        TmuxTerminal t("drawpick-recipe", "bash " + shell_word((out / "door.sh").string()) + "; sleep 60");
        ASSERT_TRUE(t.wait_for("Waiting for a caller on 127.0.0.1:" + port)) << t.dump();
        int caller = t.open_window(caller_lines + "sleep 60");
        ASSERT_TRUE(t.wait_for("MENU ITEMS", 15, caller)) << t.dump(caller);
        EXPECT_TRUE(t.wait_for("MENU ITEMS", 5, 0)) << "the sysop's mirror\n" << t.dump(0);
        t.keys("6 Enter", caller);
        EXPECT_EQ(exit_code_written(out / "exit-code", 20), 0) << t.dump(0);
        EXPECT_TRUE(t.wait_for("Connection closed", 5, caller)) << t.dump(caller);
    }
    std::string scratch = read_all(out / "scratch");
    ASSERT_FALSE(scratch.empty());
    scratch.pop_back();
    EXPECT_EQ(read_all(fs::path(scratch) / "PCB/PCBOARD.SYS").substr(84, 8), "JOHN DOE") << "the recipe's drop file";
    EXPECT_EQ(read_all(prefix / "share/drawpick/demo/PCB/CALLER.LOG"), "") << "the installed board stays as shipped";
    if (!HasFailure()) {
        fs::remove_all(scratch);
        fs::remove_all(out);
    }
}

// The package's one .deb in the fixture's folder.
fs::path built_package() {
    for (const auto& e : fs::directory_iterator(DRAWPICK_TEST_PACKAGE_DIR))
        if (e.path().extension() == ".deb") return e.path();
    return {};
}

// dpkg-deb's list of the package: the mode string and owner of every path.
std::map<std::string, std::string> package_listing(const fs::path& deb) {
    std::map<std::string, std::string> out;
    std::istringstream in(output_of("dpkg-deb -c " + shell_word(deb.string())));
    std::string mode, owner, size, date, time, path;
    while (in >> mode >> owner >> size >> date >> time >> path) out[path] = mode + " " + owner;
    return out;
}

TEST(Package, ListsTheInstallTreeUnderUsrAndDeclaresItsLibraries) {
    fs::path deb = built_package();
    ASSERT_FALSE(deb.empty()) << "no package in " DRAWPICK_TEST_PACKAGE_DIR;
    EXPECT_EQ(deb.filename().string().substr(0, 15), "drawpick_" DRAWPICK_VERSION "_");

    std::map<std::string, std::string> expected;
    for (const auto& [path, mode] : expected_tree()) {
        expected["./usr/" + path] = std::string(mode == 0755 ? "-rwxr-xr-x" : "-rw-r--r--") + " root/root";
        for (fs::path dir = fs::path(path).parent_path(); !dir.empty(); dir = dir.parent_path())
            expected["./usr/" + dir.string() + "/"] = "drwxr-xr-x root/root";
    }
    expected["./usr/"] = "drwxr-xr-x root/root";
    EXPECT_EQ(package_listing(deb), expected);

    std::string fields = output_of("dpkg-deb -f " + shell_word(deb.string()) + " Package Version Depends");
    EXPECT_NE(fields.find("Package: drawpick\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("Version: " DRAWPICK_VERSION "\n"), std::string::npos) << fields;
    // Depends names the packages of the shared libraries the packaged door
    // is linked against; a door linked whole (static) names none.
    fs::path door = fs::temp_directory_path() / ("drawpick-door-" + std::to_string(::getpid()));
    ASSERT_EQ(run("dpkg-deb --fsys-tarfile " + shell_word(deb.string()) + " | tar -xOf - ./usr/bin/drawpick > " +
                  shell_word(door.string())),
              0);
    std::string needed = output_of("objdump -p " + shell_word(door.string()));
    fs::remove(door);
    ASSERT_NE(needed.find("file format"), std::string::npos) << needed;
    std::size_t depends = fields.find("Depends: ");
    std::string libraries =
        depends == std::string::npos ? "" : fields.substr(depends, fields.find('\n', depends) - depends);
    bool shared = needed.find("NEEDED") != std::string::npos;
    for (const char* library : {"libncursesw6", "libtelnet2", "libc6"})
        EXPECT_EQ(libraries.find(library) != std::string::npos, shared)
            << library << " in " << libraries << (shared ? " (a door linked against the shared libraries)" : "");
}

TEST(Package, UnpackedIntoAScratchRootItsDoorReportsItsVersion) {
    fs::path deb = built_package();
    ASSERT_FALSE(deb.empty());
    fs::path root = fs::temp_directory_path() / ("drawpick-root-" + std::to_string(::getpid()));
    fs::remove_all(root);
    ASSERT_EQ(run("dpkg-deb -x " + shell_word(deb.string()) + " " + shell_word(root.string())), 0);
    EXPECT_EQ(output_of(shell_word((root / "usr/bin/drawpick").string()) + " --version"),
              "drawpick " DRAWPICK_VERSION "\n");
    EXPECT_EQ(output_of(shell_word((root / "usr/bin/make-pcboard-sys").string()) + " --version"),
              "make-pcboard-sys " DRAWPICK_VERSION "\n");
    fs::remove_all(root);
}

}  // namespace
