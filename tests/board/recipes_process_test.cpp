// The README's recipes for starting the door from the boards of today, run
// as the README has them (each block after its "recipe" comment, with a
// free port for 2323 and scratch paths for the system's): socat, systemd's
// socket activation and xinetd starting the README's call script for each
// caller, the DOOR32.SYS launcher in Python, and the script for ENiGMA½ in
// both of its ways of reaching a door.  The caller is Debian's telnet (or a
// raw socat client) in tmux where the client's own behaviour is the point,
// a scripted caller where the bytes are.
#include <gtest/gtest.h>

#include "support/door_caller.h"
#include "support/loopback.h"
#include "support/shell.h"
#include "support/tmux_terminal.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::read_all;
using test_support::run;
using test_support::shell_word;
using test_support::TmuxTerminal;

const fs::path source = DRAWPICK_SOURCE_DIR;
const std::string built = DRAWPICK_BINARY_DIR;

// The fenced block after the README line that begins "<!-- recipe NAME:"
// ("" when there is none).
std::string readme_block(const std::string& name) {
    std::string readme = read_all(source / "README.md");
    std::size_t at = readme.find("<!-- recipe " + name + ":");
    if (at == std::string::npos) return {};
    std::size_t open = readme.find("\n```", at);
    if (open == std::string::npos) return {};
    open = readme.find('\n', open + 1) + 1;
    std::size_t end = readme.find("\n```\n", open - 1);
    return end == std::string::npos ? std::string() : readme.substr(open, end + 1 - open);
}

// Every occurrence of from in text replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Whether a program of that name is on PATH.
bool have(const std::string& program) { return run("command -v " + program + " >/dev/null 2>&1") == 0; }

// Whether some socket of this machine listens on the TCP port.
bool listening(int port) {
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream in(read_all(table));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) return true;
        }
    }
    return false;
}

// Waits until the port listens; false after the time-out.
bool wait_for_listener(int port, int seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!listening(port)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A program started with the caller's end as its standard input and output
// (standard error on /dev/null) and only the environment given, the way
// ENiGMA½ starts a door; its process id.
pid_t start_with_stdio(std::vector<std::string> argv, std::vector<std::string> environment, int line) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    int null = ::open("/dev/null", O_RDWR);
    if (line >= 0) {
        ::dup2(line, 0);
        ::dup2(line, 1);
    } else {
        ::dup2(null, 0);
        ::dup2(null, 1);
    }
    ::dup2(null, 2);
    ::close_range(3, ~0U, 0);  // nothing else of the test's reaches the program
    std::vector<char*> args, env;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    ::execve(args[0], args.data(), env.data());
    ::_exit(121);
}

// The README's call script in a scratch folder, for the checkout's programs
// and demo board, and the recipes on a free port.
class Recipe : public ::testing::Test {
protected:
    fs::path work;      // the scratch folder: the call script, service files, a door's folder
    fs::path script;    // the README's call script, where the recipes say /usr/local/bin/drawpick-demo-call
    int port = 0;       // the recipes' 2323
    pid_t door = -1;

    void SetUp() override {
        char pattern[] = "/tmp/drawpick-recipe-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        work = pattern;
        port = test_support::free_port();
        script = work / "drawpick-demo-call";
        std::string text = readme_block("call-script");
        const std::string demo_line = "demo=/usr/share/drawpick/demo\n";
        ASSERT_TRUE(text.starts_with("#!/bin/sh\n")) << text;
        ASSERT_NE(text.find(demo_line), std::string::npos) << text;
        // The checkout's programs and demo board stand for the installed ones.
        text = replaced(text, demo_line, "demo=" + shell_word((source / "demo").string()) + "\n");
        text.insert(10, "PATH=" + shell_word(built) + ":$PATH\n");
        std::ofstream(script) << text;
        fs::permissions(script, fs::perms(0755));
    }
    void TearDown() override {
        if (door > 0) {
            ::kill(door, SIGKILL);
            ::waitpid(door, nullptr, 0);
        }
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(work, ec);
    }

    // The README's block for a recipe, on this test's port and paths.
    std::string recipe(const std::string& name) {
        std::string text = readme_block(name);
        EXPECT_FALSE(text.empty()) << "no recipe " << name << " in the README";
        text = replaced(text, "2323", std::to_string(port));
        text = replaced(text, "/usr/local/bin/drawpick-demo-call", script.string());
        return text;
    }
    // Waits until the super-server that window 0 runs (until the terminal
    // goes) listens on the test's port.
    void wait_for_super_server(TmuxTerminal& t, const std::string& command) {
        ASSERT_TRUE(wait_for_listener(port)) << "nothing listens on " << port << " for: " << command << "\n"
                                             << t.dump(0);
    }
    // The caller's window: Debian's telnet to the test's port.
    std::string telnet() { return "telnet 127.0.0.1 " + std::to_string(port) + "; sleep 60"; }
    // Once the command in t serves the test's port, a window with a telnet
    // caller on it; -1 (the failure recorded) when nothing came to listen.
    int telnet_caller(TmuxTerminal& t, const std::string& command) {
        wait_for_super_server(t, command);
        if (HasFatalFailure()) return -1;
        return t.open_window(telnet());
    }
    // The caller's window: the README's raw client, and a line once it ends.
    std::string raw_client() {
        std::string client = recipe("raw-caller");
        if (!client.empty()) client.pop_back();
        return client + "; echo The call is over.; sleep 60";
    }
};

// A whole call in the caller's window w with a client in character mode:
// the menu, Fantasy 5 with a "+" that counts at once, the cards, the menu
// again and the exit; at the end the window says `end`.
void play_a_call(TmuxTerminal& t, int w, const std::string& end) {
    ASSERT_TRUE(t.wait_for("MENU ITEMS", 20, w)) << t.dump(w);
    t.keys("2", w);
    ASSERT_TRUE(t.wait_for("ENTER CHOICE : 2", 10, w)) << t.dump(w);
    t.keys("Enter", w);
    ASSERT_TRUE(t.wait_for("NUMBER OF PLAYS :  5", 10, w)) << t.dump(w);
    t.keys("+", w);
    ASSERT_TRUE(t.wait_for("NUMBER OF PLAYS :  6", 10, w)) << "a key goes out as it is typed\n" << t.dump(w);
    t.keys("Enter", w);
    ASSERT_TRUE(t.wait_for("FOR MAIN MENU", 10, w)) << t.dump(w);
    t.keys("Enter", w);
    ASSERT_TRUE(t.wait_for("MENU ITEMS", 10, w)) << t.dump(w);
    t.keys("6 Enter", w);
    EXPECT_TRUE(t.wait_for(end, 20, w)) << t.dump(w);
}

// The super-servers' recipes that a telnet caller plays a whole call on.
struct TelnetRecipe {
    const char* name;
    const char* tool;
};

void PrintTo(const TelnetRecipe& c, std::ostream* os) { *os << c.name; }

class TelnetRecipeTest : public Recipe, public ::testing::WithParamInterface<TelnetRecipe> {};

TEST_P(TelnetRecipeTest, ServesATelnetCallerInCharacterModeToTheEnd) {
    const TelnetRecipe& c = GetParam();
    if (!have("tmux") || !have("telnet") || !have(c.tool)) GTEST_SKIP() << "tmux, telnet or " << c.tool << " is missing";
    std::string command = recipe(c.name);
    TmuxTerminal t(std::string("drawpick-") + c.name, command + "sleep 60");
    int caller = telnet_caller(t, command);
    if (caller < 0) return;
    play_a_call(t, caller, "Connection closed");
}

INSTANTIATE_TEST_SUITE_P(SuperServers, TelnetRecipeTest,
                         ::testing::Values(TelnetRecipe{"socat-telnet", "socat"},
                                           TelnetRecipe{"systemd-inetd", "systemd-socket-activate"}),
                         [](const ::testing::TestParamInfo<TelnetRecipe>& info) {
                             return replaced(info.param.name, "-", "_");
                         });

// Without --inetd the caller's socket is descriptor 3, and the door's
// standard input and output are the terminal that systemd-socket-activate
// runs in: the sysop's screen is drawn there.
TEST_F(Recipe, SystemdWithDescriptor3ServesATelnetCallerAndDrawsTheSysopsScreen) {
    if (!have("tmux") || !have("telnet") || !have("systemd-socket-activate"))
        GTEST_SKIP() << "tmux, telnet or systemd-socket-activate is missing";
    std::string command = recipe("systemd-fd3");
    TmuxTerminal t("drawpick-systemd-fd3", command + "sleep 60");
    int caller = telnet_caller(t, command);
    if (caller < 0) return;
    ASSERT_TRUE(t.wait_for("MENU ITEMS", 20, caller)) << t.dump(caller);
    EXPECT_TRUE(t.wait_for("MENU ITEMS", 10, 0)) << t.dump(0);
    EXPECT_TRUE(t.wait_for("JOHN DOE - SPRINGFIELD", 10, 0)) << "the status rows\n" << t.dump(0);
    play_a_call(t, caller, "Connection closed");
}

// xinetd in the foreground on the README's service file alone, as the
// user running the test.
TEST_F(Recipe, XinetdServesATelnetCallerInCharacterModeToTheEnd) {
    // The super-server lives where the system's own programs are, which a
    // sysop's root shell has on its PATH and a bare CI shell may not.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    if (path.find("/usr/sbin") == std::string::npos) ::setenv("PATH", (path + ":/usr/sbin:/sbin").c_str(), 1);
    if (!have("tmux") || !have("telnet") || !have("xinetd")) GTEST_SKIP() << "tmux, telnet or xinetd is missing";
    std::string service = recipe("xinetd");
    ASSERT_NE(service.find("    user        = bbs\n"), std::string::npos) << service;
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    fs::path file = work / "drawpick.xinetd";
    std::ofstream(file) << replaced(service, "= bbs\n", std::string("= ") + me->pw_name + "\n");
    std::string command = replaced(recipe("xinetd-run"), "/etc/xinetd.d/drawpick", file.string());
    ASSERT_EQ(std::count(command.begin(), command.end(), '\n'), 1) << command;
    command.pop_back();
    // The terminal's hang-up only has xinetd read its files again: it is
    // stopped by its process id, which the window's is (exec).
    TmuxTerminal t("drawpick-xinetd", "exec " + command);
    struct Stopped {
        pid_t pid;
        ~Stopped() {
            if (pid > 0) ::kill(pid, SIGTERM);
        }
    } xinetd{t.pid(0)};
    int caller = telnet_caller(t, command);
    if (caller < 0) return;
    play_a_call(t, caller, "Connection closed");
}

// COM1=stdio, with and without socat's pty, serves a raw client as a telnet
// line serves a telnet client.
class RawCallerTest : public Recipe, public ::testing::WithParamInterface<const char*> {};

TEST_P(RawCallerTest, ServesARawClientToTheEnd) {
    if (!have("tmux") || !have("socat")) GTEST_SKIP() << "tmux or socat is missing";
    std::string command = recipe(GetParam());
    TmuxTerminal t(std::string("drawpick-raw-") + GetParam(), command + "sleep 60");
    wait_for_super_server(t, command);
    if (HasFatalFailure()) return;
    int caller = t.open_window(raw_client());
    play_a_call(t, caller, "The call is over.");
}

INSTANTIATE_TEST_SUITE_P(Socat, RawCallerTest, ::testing::Values("socat-stdio", "socat-pty"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return replaced(info.param, "-", "_");
                         });

// A telnet client on COM1=stdio without a pty stays in its line mode: it
// echoes a key itself, and the key reaches the door only with the Enter
// that ends its line, which counts once.
TEST_F(Recipe, SocatStdioLeavesATelnetClientInLineMode) {
    if (!have("tmux") || !have("telnet") || !have("socat")) GTEST_SKIP() << "tmux, telnet or socat is missing";
    std::string command = recipe("socat-stdio");
    TmuxTerminal t("drawpick-socat-line-mode", command + "sleep 60");
    int caller = telnet_caller(t, command);
    if (caller < 0) return;
    ASSERT_TRUE(t.wait_for("MENU ITEMS", 20, caller)) << t.dump(caller);
    t.keys("2 Enter", caller);
    ASSERT_TRUE(t.wait_for("NUMBER OF PLAYS :  5", 10, caller)) << "the line's Enter counts once\n" << t.dump(caller);
    // The client echoes the key itself (over the count) and holds it.
    t.keys("+", caller);
    EXPECT_TRUE(t.wait_for("NUMBER OF PLAYS :  +", 10, caller)) << "the client's own echo\n" << t.dump(caller);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(t.dump(caller).find("NUMBER OF PLAYS :  6"), std::string::npos) << "the key waits for Enter\n"
                                                                             << t.dump(caller);
    t.keys("Enter", caller);
    ASSERT_TRUE(t.wait_for("FOR MAIN MENU", 10, caller)) << "the line's Enter draws\n" << t.dump(caller);
    t.keys("Enter", caller);
    ASSERT_TRUE(t.wait_for("MENU ITEMS", 10, caller)) << t.dump(caller);
    t.keys("6 Enter", caller);
    EXPECT_TRUE(t.wait_for("Connection closed", 20, caller)) << t.dump(caller);
}

// Nor can a line-mode client answer the door's ANSI question: a caller
// whose drop file leaves graphics to the door is told he needs ANSI.
TEST_F(Recipe, SocatStdioTelnetClientCannotAnswerTheAnsiQuestion) {
    if (!have("tmux") || !have("telnet") || !have("socat")) GTEST_SKIP() << "tmux, telnet or socat is missing";
    std::string text = read_all(script);
    ASSERT_NE(text.find(" --graphics Y "), std::string::npos) << text;
    std::ofstream(script) << replaced(text, " --graphics Y ", " --graphics N ");
    std::string command = recipe("socat-stdio");
    TmuxTerminal t("drawpick-socat-no-answer", command + "sleep 60");
    int caller = telnet_caller(t, command);
    if (caller < 0) return;
    EXPECT_TRUE(t.wait_for("YOU MUST HAVE ANSI TO PLAY THIS GAME... SORRY!!", 20, caller)) << t.dump(caller);
}

// On socat's pty a telnet client's Enter (CR LF) is two keys: "2" Enter at
// the menu draws the plays past the play-count prompt.
TEST_F(Recipe, SocatPtyTakesATelnetClientsEnterTwice) {
    if (!have("tmux") || !have("telnet") || !have("socat")) GTEST_SKIP() << "tmux, telnet or socat is missing";
    std::string command = recipe("socat-pty");
    TmuxTerminal t("drawpick-socat-pty-telnet", command + "sleep 60");
    int caller = telnet_caller(t, command);
    if (caller < 0) return;
    ASSERT_TRUE(t.wait_for("MENU ITEMS", 20, caller)) << t.dump(caller);
    t.keys("2 Enter", caller);
    EXPECT_TRUE(t.wait_for("FOR MAIN MENU", 10, caller)) << t.dump(caller);
    t.keys("Enter", caller);
    ASSERT_TRUE(t.wait_for("MENU ITEMS", 10, caller)) << t.dump(caller);
    t.keys("6 Enter", caller);
    EXPECT_TRUE(t.wait_for("Connection closed", 20, caller)) << t.dump(caller);
}

// telnet:stdio on socat's pty: the door refuses the line at once, says why
// on socat's terminal, and the caller's telnet sees the connection close.
TEST_F(Recipe, SocatPtyWithTelnetIsRefusedAtOnce) {
    if (!have("tmux") || !have("telnet") || !have("socat")) GTEST_SKIP() << "tmux, telnet or socat is missing";
    std::string command = recipe("socat-pty");
    ASSERT_TRUE(command.starts_with("COM1=stdio ")) << command;
    command = replaced(command, "COM1=stdio ", "COM1=telnet:stdio ");
    TmuxTerminal t("drawpick-socat-pty-refused", command + "sleep 60");
    int caller = telnet_caller(t, command);
    if (caller < 0) return;
    EXPECT_TRUE(t.wait_for("Connection closed", 20, caller)) << t.dump(caller);
    EXPECT_EQ(t.dump(caller).find("MENU ITEMS"), std::string::npos) << t.dump(caller);
    EXPECT_TRUE(t.wait_for("Error: Line COM1=telnet:stdio: telnet: is spoken on a socket or pipes", 10, 0))
        << t.dump(0);
}

// The README's launcher in Python, for a copy of the demo board's door folder.
class Door32Launcher : public Recipe {
protected:
    fs::path folder;
    // The window's command that runs the launcher, with `without` (when
    // given) taken out of it.
    std::string launcher(const std::string& without = "") {
        folder = work / "DOOR";
        fs::copy(source / "demo" / "DOOR", folder, fs::copy_options::recursive);
        std::string text = recipe("door32-launcher");
        EXPECT_NE(text.find("cwd=\"/srv/bbs/doors/drawpick\""), std::string::npos) << text;
        text = replaced(text, "/srv/bbs/doors/drawpick", folder.string());
        if (!without.empty()) {
            EXPECT_NE(text.find(without), std::string::npos) << text;
            text = replaced(text, without, "");
        }
        fs::path file = work / "drawpick-door32";
        std::ofstream(file) << text;
        return "PATH=" + shell_word(built) + ":$PATH python3 " + shell_word(file.string()) + "; sleep 60";
    }
};

TEST_F(Door32Launcher, HandsTheSocketDownToTheDoorThatSpeaksTelnetOnIt) {
    if (!have("tmux") || !have("telnet") || !have("python3")) GTEST_SKIP() << "tmux, telnet or python3 is missing";
    std::string command = launcher();
    TmuxTerminal t("drawpick-door32-launcher", command);
    int caller = telnet_caller(t, command);
    if (caller < 0) return;
    ASSERT_TRUE(t.wait_for("MENU ITEMS", 20, caller)) << t.dump(caller);
    EXPECT_TRUE(t.wait_for("Jane Roe", 10, 0)) << "the sysop's screen on the launcher's terminal\n" << t.dump(0);
    play_a_call(t, caller, "Connection closed");
    std::string log = read_all(folder / "DRAWPICK.LOG");
    EXPECT_NE(log.find("Jane Roe Off Normally"), std::string::npos) << log;
}

// Without pass_fds the socket is closed on exec: the door reports the
// drop file's line 2, and the caller's connection closes.
TEST_F(Door32Launcher, WithoutPassFdsTheDoorFindsNoSocket) {
    if (!have("tmux") || !have("telnet") || !have("python3")) GTEST_SKIP() << "tmux, telnet or python3 is missing";
    std::string command = launcher(", pass_fds=[caller.fileno()]");
    TmuxTerminal t("drawpick-door32-closed", command);
    int caller = telnet_caller(t, command);
    if (caller < 0) return;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(folder / "$door.err") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string report = read_all(folder / "$door.err");
    EXPECT_NE(report.find(" Error: DOOR32.SYS line 2: descriptor "), std::string::npos) << report;
    EXPECT_NE(report.find(" is not open"), std::string::npos) << report;
    t.keys("Enter", 0);  // the sysop at the launcher's terminal ends the report's pause
    EXPECT_TRUE(t.wait_for("Connection closed", 20, caller)) << t.dump(caller);
}

// The README's script for ENiGMA½ started as ENiGMA½ starts it from the
// README's menu entry: the entry's `cmd` with its `args`, the placeholders
// filled in.
class Enigma : public Recipe {
protected:
    fs::path folder;
    fs::path node;
    std::string received;

    // The entry's arguments, from its `args: [ "...", "..." ]` line.
    static std::vector<std::string> args_of(const std::string& entry) {
        std::vector<std::string> out;
        std::size_t at = entry.find("args: [");
        if (at == std::string::npos) return out;
        std::string list = entry.substr(at, entry.find(']', at) - at);
        for (std::size_t open = list.find('"'); open != std::string::npos; open = list.find('"', open + 1)) {
            std::size_t close = list.find('"', open + 1);
            out.push_back(list.substr(open + 1, close - open - 1));
            open = close;
        }
        return out;
    }

    // Starts the script for the entry with the drop file's bytes, the
    // caller's end (stdio) or -1 and the board's port ({srvPort}).
    void start(const std::string& entry, const std::string& drop_name, const std::string& drop_bytes, int line,
               int server_port) {
        folder = work / "DOOR";
        node = work / "node1";
        fs::copy(source / "demo" / "DOOR", folder, fs::copy_options::recursive);
        fs::create_directories(node);
        std::ofstream(node / drop_name, std::ios::binary) << drop_bytes;
        std::string script_text = readme_block("enigma-script");
        ASSERT_NE(script_text.find("cd /srv/bbs/doors/drawpick\n"), std::string::npos) << script_text;
        ASSERT_NE(entry.find("encoding: cp437\n"), std::string::npos) << entry;
        ASSERT_NE(entry.find("cmd: /srv/bbs/doors/drawpick/enigma-door.sh\n"), std::string::npos) << entry;
        std::ofstream(folder / "enigma-door.sh") << replaced(script_text, "/srv/bbs/doors/drawpick", folder.string());
        fs::permissions(folder / "enigma-door.sh", fs::perms(0755));
        std::vector<std::string> argv = {(folder / "enigma-door.sh").string()};
        for (std::string a : args_of(entry)) {
            a = replaced(a, "{dropFilePath}", (node / drop_name).string());
            argv.push_back(replaced(a, "{srvPort}", std::to_string(server_port)));
        }
        ASSERT_EQ(argv.size(), 3u) << entry;
        door = start_with_stdio(argv, {"PATH=" + built + ":/usr/bin:/bin", "TERM=xterm"}, line);
        ASSERT_GT(door, 0);
    }

    // The call from the menu to the door's end: code page 437 as it is (a
    // box corner as its one byte, no UTF-8, no probe), no telnet, a pick
    // and a normal exit logged in the door's own log.
    void expect_a_whole_cp437_call(int line) {
        ASSERT_TRUE(test_support::read_until(line, received, "MENU ITEMS", 20000)) << received;
        EXPECT_NE(received.find('\xC9'), std::string::npos) << "the box's corner in code page 437";
        EXPECT_EQ(received.find("\xE2\x95\x94"), std::string::npos) << "no UTF-8";
        EXPECT_EQ(received.find("\xC3\xA7"), std::string::npos) << "no character-set probe";
        EXPECT_EQ(received.find('\xFF'), std::string::npos) << "no telnet";
        test_support::play_a_pick_from_the_menu(line, received);
        if (HasFatalFailure()) return;
        EXPECT_EQ(test_support::wait_for_door_end(door, line, received, 20000), 0);
        std::string log = read_all(folder / "DRAWPICK.LOG");
        EXPECT_NE(log.find(" Off Normally"), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(folder / "$door.err")) << read_all(folder / "$door.err");
    }
};

// io: stdio, DOOR32.SYS of comm type 2 with the handle -1, as ENiGMA½
// writes it; the caller on a socket pair.
TEST_F(Enigma, StdioWithDoor32SysOfHandleMinus1PlaysInCodePage437) {
    std::string entry = readme_block("enigma-stdio");
    ASSERT_NE(entry.find("dropFileType: DOOR32\n"), std::string::npos) << entry;
    ASSERT_NE(entry.find("io: stdio\n"), std::string::npos) << entry;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    start(entry, "DOOR32.SYS", "2\r\n-1\r\n38400\r\nENiGMA 1/2\r\n1\r\nJane Roe\r\nJane\r\n20\r\n546\r\n1\r\n1\r\n",
          pair[1], 0);
    ::close(pair[1]);
    if (!HasFatalFailure()) expect_a_whole_cp437_call(pair[0]);
    ::close(pair[0]);
}

// io: socket, DOOR.SYS, the door connecting to ENiGMA½'s local port.
TEST_F(Enigma, SocketWithDoorSysConnectsToTheBoardsPortAndPlaysInCodePage437) {
    std::string entry = readme_block("enigma-socket");
    ASSERT_NE(entry.find("dropFileType: DOOR\n"), std::string::npos) << entry;
    ASSERT_NE(entry.find("io: socket\n"), std::string::npos) << entry;
    int board_port = 0;
    int listener = test_support::listen_on_loopback(board_port);
    ASSERT_GE(listener, 0);
    start(entry, "DOOR.SYS", read_all(source / "tests/fixtures/drop_files/door_sys_31/DOOR.SYS"), -1, board_port);
    if (!HasFatalFailure()) {
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 20000), 1) << "the door did not connect";
        int line = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(line, 0);
        expect_a_whole_cp437_call(line);
        ::close(line);
    }
    ::close(listener);
}

}  // namespace
