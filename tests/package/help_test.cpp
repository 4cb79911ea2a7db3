// The programs explain themselves as Linux programs do: --help and
// --version alone on the command line answer on standard output with exit
// code 0 and touch no file and no screen mode, on a pipe and on a terminal;
// the door's help names its form, its settings and its exit codes; and the
// door's own short command lines still show the usage lines and end with
// the fatal report and 99, which standard error repeats once the screen is
// given back.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/loopback.h"
#include "support/shell.h"
#include "support/tmux_terminal.h"

namespace {

namespace fs = std::filesystem;
using namespace test_support;

const fs::path binaries = DRAWPICK_BINARY_DIR;
const fs::path source = DRAWPICK_SOURCE_DIR;

// A scratch copy of the demo board: the door, started in its DOOR folder
// with drive C: on it, would find everything it needs there.
class ScratchBoard {
public:
    explicit ScratchBoard(const std::string& name)
        : dir_(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy(source / "demo", dir_ / "board", fs::copy_options::recursive);
        fs::create_directories(dir_ / "out");
    }
    ~ScratchBoard() { fs::remove_all(dir_); }
    fs::path board() const { return dir_ / "board"; }
    fs::path door() const { return dir_ / "board" / "DOOR"; }
    fs::path out() const { return dir_ / "out"; }

private:
    fs::path dir_;
};

// Every file and folder under root with its size and time of last change.
std::map<std::string, std::tuple<uintmax_t, int64_t>> snapshot(const fs::path& root) {
    std::map<std::string, std::tuple<uintmax_t, int64_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        out[e.path().string()] = {uintmax_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

struct ProgramRun {
    int exit_code = -1;
    std::string out, err;
};

// The program run with one word, in the board's DOOR folder, with the
// board's drive and only a few settings, standard output and error to
// files outside the board.
ProgramRun run_piped(const ScratchBoard& b, const std::string& program, const std::string& word) {
    std::string command = "cd " + shell_word(b.door().string()) + " && env -i PATH=/usr/bin:/bin HOME=" +
                          shell_word(b.board().string()) + " TERM=xterm DOSDRIVE_C=" + shell_word(b.board().string()) +
                          " " + shell_word((binaries / program).string()) + " " + word + " >" +
                          shell_word((b.out() / "stdout").string()) + " 2>" + shell_word((b.out() / "stderr").string());
    ProgramRun r;
    int status = run(command);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_all(b.out() / "stdout");
    r.err = read_all(b.out() / "stderr");
    return r;
}

// The same on a pseudo-terminal (standard input, output and error), as a
// sysop types it: everything the program wrote to the terminal.
ProgramRun run_on_terminal(const ScratchBoard& b, const std::string& program, const std::string& word) {
    ProgramRun r;
    int master = -1;
    winsize size{25, 80, 0, 0};
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return r;
    if (pid == 0) {
        if (::chdir(b.door().c_str()) != 0) ::_exit(120);
        ::setenv("TERM", "xterm", 1);
        ::setenv("DOSDRIVE_C", b.board().c_str(), 1);
        std::string path = (binaries / program).string();
        ::execl(path.c_str(), path.c_str(), word.c_str(), static_cast<char*>(nullptr));
        ::_exit(121);
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            r.out.append(buffer, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO: the program has ended and closed the terminal
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The text with the terminal's CR LF line ends read as LF.
std::string lf_lines(std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
    return text;
}

TEST(ProgramHelp, HelpAndVersionAloneAnswerOnStandardOutputAndTouchNothing) {
    ScratchBoard b("drawpick-help");
    for (const char* program : {"drawpick", "make-pcboard-sys", "ansi-view"}) {
        for (const char* word : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(program) + " " + word);
            auto before = snapshot(b.board());
            ProgramRun piped = run_piped(b, program, word);
            EXPECT_EQ(piped.exit_code, 0);
            EXPECT_EQ(piped.err, "");
            if (std::string(word) == "--version") {
                EXPECT_EQ(piped.out, std::string(program) + " " DRAWPICK_VERSION "\n");
            } else {
                EXPECT_TRUE(piped.out.starts_with("Usage: " + std::string(program) + " ")) << piped.out;
                EXPECT_NE(piped.out.find("man " + std::string(program)), std::string::npos) << piped.out;
            }
            ProgramRun terminal = run_on_terminal(b, program, word);
            EXPECT_EQ(terminal.exit_code, 0);
            EXPECT_EQ(terminal.out.find('\x1b'), std::string::npos) << "a screen mode was set";
            EXPECT_EQ(lf_lines(terminal.out), piped.out);
            EXPECT_EQ(snapshot(b.board()), before) << "a file was written";
        }
    }
}

TEST(ProgramHelp, HelpThatCannotBeWrittenIsAFailure) {
    ScratchBoard b("drawpick-help-full");
    std::string command = "cd " + shell_word(b.door().string()) + " && " + shell_word((binaries / "drawpick").string()) +
                          " --help >/dev/full 2>/dev/null";
    int status = run(command);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// The names of the settings the README's table of environment settings
// lists ("`COM1` ... `COM8`" gives COM1 and COM8).
std::vector<std::string> readme_settings() {
    std::string readme = read_all(source / "README.md");
    std::size_t at = readme.find("## Environment settings");
    std::size_t end = readme.find("\n## ", at + 1);
    std::string section = readme.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::vector<std::string> names;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("| `")) continue;
        std::string cell = line.substr(0, line.find(" |", 2));
        for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
            std::size_t close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            names.push_back(cell.substr(open + 1, close - open - 1));
            open = close + 1;
        }
    }
    return names;
}

// --help and the man page name the form, every setting the README lists,
// the exit codes and where more is said.
TEST(ProgramHelp, DoorHelpAndManPageNameTheFormSettingsAndExitCodes) {
    std::string help = output_of(shell_word((binaries / "drawpick").string()) + " --help");
    std::string page;
    if (run("command -v groff >/dev/null") == 0)
        page = output_of("groff -man -Tascii -P-bcu " + shell_word((source / "man/drawpick.1").string()) + " 2>/dev/null");
    std::vector<std::string> settings = readme_settings();
    ASSERT_GE(settings.size(), 16u) << "the README's table was not found";
    EXPECT_TRUE(help.starts_with("Usage: drawpick CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]\n")) << help;
    for (const std::string& name : settings) {
        EXPECT_NE(help.find(name), std::string::npos) << name << " is not in --help";
        if (page.empty()) continue;
        EXPECT_NE(page.find(name), std::string::npos) << name << " is not in the man page";
    }
    for (const char* text : {"Exit codes:\n  0 ", "\n  99 ", "man drawpick", "README"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
    if (!page.empty()) {
        for (const char* text : {"drawpick CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]", "EXIT STATUS\n       0 ", "\n       99 "})
            EXPECT_NE(page.find(text), std::string::npos) << text;
    }
}

// Fewer than two words, at a terminal: the usage lines, the fatal report
// and its pause on the screen; once the screen is given back, the usage
// lines and the error log's two new lines on standard error; exit code 99.
TEST(ProgramHelp, ShortCommandLinesKeepTheUsageLinesAndTheFatalEnd) {
    if (run("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const std::string usage = "Usage:    drawpick CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]";
    for (const char* words : {"", "-h"}) {
        SCOPED_TRACE(std::string("drawpick ") + words);
        ScratchBoard b("drawpick-usage");
        fs::path exit_file = b.out() / "exit-code";
        std::string command = "cd " + shell_word(b.door().string()) + " && DOSDRIVE_C=" +
                              shell_word(b.board().string()) + " " + shell_word((binaries / "drawpick").string()) +
                              " " + words + "; echo $? > " + shell_word(exit_file.string()) + "; sleep 60";
        TmuxTerminal t("drawpick-usage", command);
        ASSERT_TRUE(t.wait_for("(15 second delay) Press (Enter):")) << t.dump();
        EXPECT_TRUE(t.wait_for(usage, 1)) << t.dump();
        t.keys("Enter");
        EXPECT_EQ(exit_code_written(exit_file, 10), 99);

        std::string err_log = read_all(b.door() / "$door.err");
        std::size_t header_end = err_log.find("\r\n");
        ASSERT_NE(header_end, std::string::npos) << err_log;
        std::string header = err_log.substr(0, header_end);
        std::string message = err_log.substr(header_end + 2, err_log.find("\r\n", header_end + 2) - header_end - 2);
        EXPECT_EQ(message, " Error:  Invalid command parameters");

        auto rows = t.rows();
        std::size_t first = 0;
        while (first < rows.size() && TmuxTerminal::text(rows, 1, int(first + 1), 80).rfind(usage, 0) != 0) ++first;
        ASSERT_LT(first + 6, rows.size()) << t.dump();
        auto row = [&](std::size_t i) {
            std::string s = TmuxTerminal::text(rows, 1, int(i + 1), 80);
            return s.substr(0, s.find_last_not_of(' ') + 1);
        };
        EXPECT_TRUE(row(first + 4).starts_with("More:     drawpick --help")) << t.dump();
        EXPECT_EQ(row(first + 5), header) << t.dump();
        EXPECT_EQ(row(first + 6), message) << t.dump();
    }
}

}  // namespace
