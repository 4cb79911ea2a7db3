// What stands at the names of the board's and the door's files is outside
// input: a link planted at a name the door writes never leads its bytes
// anywhere else, a board file that is no ordinary file (a FIFO, a
// directory, a device) ends the door with a report that names it instead
// of holding it, and a caller-log line the log cannot take is kept where
// the sysop looks.
#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/board_files.h"
#include "board/other_drop_files.h"
#include "board_fixture.h"
#include "display/display_file.h"
#include "serial/carrier.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "terminal/caller_log.h"

namespace board_test {
namespace {

namespace fs = std::filesystem;

// A file outside the board, whose bytes nothing the door does may change.
struct OutsideFile {
    fs::path dir;
    fs::path path;
    static constexpr const char* bytes = "the bytes of a file outside the board\n";
    OutsideFile() {
        char pattern[] = "/tmp/drawpick-outside-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) dir = pattern;
        path = dir / "TARGET";
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~OutsideFile() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string now() const { return test_support::read_all(path); }
};

class OutsideFilesTest : public BoardTest {
public:
    platform::sim::Machine& machine() { return m; }
    fs::path host(std::string_view dos) { return m.host_path(dos); }

    // A remote call read as start_door reads it, with the demo board.
    void remote_call() {
        write_dat();
        write_users();
        m.write_file("C:\\PCB\\PCBOARD.SYS", DropFile().bytes(200));
        start_with({"NONE", "C:\\PCB"});
        platform::process().set_exit_proc(nullptr);
        install_exit_handler();
        read_pcboard_sys();
        read_pcboard_dat();
        load_user();
    }
};

// Every file the door makes itself, with a link to a file outside the board
// planted at its name before the call (where start-up looks) or during it:
// the target keeps its bytes and the door's file stands there in its place.
TEST_F(OutsideFilesTest, ALinkPlantedAtANameTheDoorWritesLeadsNowhere) {
    using Self = OutsideFilesTest;
    struct Case {
        const char* what;
        const char* name;  // where the link is planted
        bool before;       // before the call's files are read
        void (*write)(Self&);
    };
    const Case cases[] = {
        {"the new drop file, before the call", "C:\\PCB\\PCBOARD.$$$", true,
         [](Self&) { write_pcboard_sys(DropMode::normal); }},
        {"the new drop file, during the call", "C:\\PCB\\PCBOARD.$$$", false,
         [](Self&) { write_pcboard_sys(DropMode::normal); }},
        {"the error report", "C:\\DOOR\\$door.err", false,
         [](Self&) { exit_code_of([] { fatal_error("a report"); }); }},
        {"the debug log", "C:\\DOOR\\DEBUG.OUT", false,
         [](Self&) {
             error_state().debug_log_name = "C:\\DOOR\\DEBUG.OUT";
             open_debug_log();
             text_writeln(error_state().debug_log, "a line");
             close_debug_log();
         }},
        {"the door's own caller log on another board", "C:\\DOOR\\DRAWPICK.LOG", false,
         [](Self& t) {
             t.machine().write_file("C:\\BBS\\DOOR32.SYS", source_file("tests/fixtures/drop_files/door32_local/DOOR32.SYS"));
             read_other_drop_file("C:\\BBS\\DOOR32.SYS");
             caller_log_line("a line");
         }},
    };
    m.make_dir("C:\\BBS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_program_state();
        OutsideFile target;
        if (c.before) fs::create_symlink(target.path, host(c.name));
        remote_call();
        if (!c.before) fs::create_symlink(target.path, host(c.name));
        c.write(*this);
        EXPECT_EQ(target.now(), OutsideFile::bytes);
        EXPECT_FALSE(fs::is_symlink(host(c.name)));
        if (std::string_view(c.name).ends_with("$$$")) {
            EXPECT_FALSE(fs::exists(host(c.name)));
            EXPECT_EQ(m.read_file("C:\\PCB\\PCBOARD.SYS").substr(0, 84), DropFile().bytes(84));
        } else {
            EXPECT_TRUE(fs::is_regular_file(host(c.name)));
            EXPECT_FALSE(m.read_file(c.name).empty());
        }
        fs::remove(host(c.name));
    }
}

// What stands at a name is one of the kinds a board's file must not be.
enum class Kind { fifo, directory, zero_device, null_device };
constexpr Kind every_kind[] = {Kind::fifo, Kind::directory, Kind::zero_device, Kind::null_device};
const char* kind_name(Kind k) {
    switch (k) {
        case Kind::fifo: return "a FIFO";
        case Kind::directory: return "a directory";
        case Kind::zero_device: return "/dev/zero";
        case Kind::null_device: return "/dev/null";
    }
    return "";
}
void plant(Kind k, const fs::path& at) {
    std::error_code ec;
    fs::remove_all(at, ec);
    switch (k) {
        case Kind::fifo: ::mkfifo(at.c_str(), 0600); break;
        case Kind::directory: fs::create_directory(at); break;
        case Kind::zero_device: fs::create_symlink("/dev/zero", at); break;
        case Kind::null_device: fs::create_symlink("/dev/null", at); break;
    }
}

// Runs f in a child process, which a wait that never ends (an open held by
// a FIFO) cannot keep from its end: f's exit code, -1 when f returned, -2
// when the child had to be killed.
template <typename F>
int exit_code_in_child(F&& f) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        int code = test_support::exit_code_of(std::forward<F>(f));
        ::_exit(code < 0 ? 200 : code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return -2;
    return WEXITSTATUS(status) == 200 ? -1 : WEXITSTATUS(status);
}

// A board file that is no ordinary file is never opened as one: the door
// ends at once with the fatal report that names it, whatever kind of thing
// stands there.
TEST_F(OutsideFilesTest, ABoardFileThatIsNoOrdinaryFileIsAFatalReportNamingIt) {
    struct Case {
        const char* file;    // replaced by the kind
        const char* report;  // the report's second line
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"C:\\PCB\\PCBOARD.SYS", " Error: [9,990] Can't open: C:\\PCB\\PCBOARD.SYS", {"DRAWPICK.CFG", "C:\\PCB"}},
        {"C:\\PCB\\PCBOARD.DAT", " Error: [108] Can't open: C:\\PCB\\PCBOARD.DAT", {"DRAWPICK.CFG", "C:\\PCB"}},
        {"C:\\PCB\\USERS", " Error: [9,999] Can't open: C:\\PCB\\USERS", {"DRAWPICK.CFG", "C:\\PCB"}},
        {"C:\\DOOR\\DRAWPICK.CFG", " Error: [10,000] Can't open: DRAWPICK.CFG", {"DRAWPICK.CFG", "C:\\PCB"}},
        {"C:\\BBS\\DOOR.SYS", " Error: [9,990] Can't open: C:\\BBS\\DOOR.SYS", {"DRAWPICK.CFG", "C:\\BBS\\DOOR.SYS"}},
    };
    m.make_dir("C:\\BBS");
    for (const Case& c : cases) {
        for (Kind k : every_kind) {
            SCOPED_TRACE(std::string(c.file) + " as " + kind_name(k));
            reset_program_state();
            write_dat();
            write_users();
            m.write_file("C:\\PCB\\PCBOARD.SYS", DropFile().bytes(200));
            m.write_file("C:\\DOOR\\DRAWPICK.CFG", "INTERNAL\r\n");
            m.write_file("C:\\BBS\\DOOR.SYS", source_file("tests/fixtures/drop_files/door_sys_31/DOOR.SYS"));
            fs::remove(host("C:\\DOOR\\$door.err"));
            plant(k, host(c.file));
            start_with(c.words);
            EXPECT_EQ(exit_code_in_child([] { start_door(); }), 99);
            std::string err = m.read_file("C:\\DOOR\\$door.err");
            EXPECT_NE(err.find(std::string(c.report) + "\r\n"), std::string::npos) << err;
            plant(Kind::directory, host(c.file));
            fs::remove(host(c.file));
        }
    }
}

// A display file that is no ordinary file is a display file that is not
// there: nothing is shown and nothing waits.
TEST_F(OutsideFilesTest, ADisplayFileThatIsNoOrdinaryFileIsMissing) {
    start_local_call(110);
    for (Kind k : every_kind) {
        SCOPED_TRACE(kind_name(k));
        plant(k, host("C:\\DOOR\\NEWS"));
        uint64_t before = m.now_ms();
        EXPECT_EQ(exit_code_in_child([] { show_file("NEWS"); }), -1);
        EXPECT_EQ(m.now_ms(), before);
        EXPECT_EQ(screen_text(m).find("DOS error"), std::string::npos) << screen_text(m);
    }
}

// A caller-log line the log cannot take (a full disk, a log that cannot be
// opened) goes to $door.err and to standard error, and the log is left
// whole, without half a line at its end; the call goes on.
TEST_F(OutsideFilesTest, ACallerLogLineTheLogCannotTakeIsKeptInTheErrorReport) {
    remote_call();
    std::string before(640, 'x');
    m.write_file("C:\\PCB\\CALLER.LOG", before);
    // The log may grow by 20 bytes more in the child: the disk is full for
    // its 64-byte line.
    test_support::ChildResult r = test_support::in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{before.size() + 20, before.size() + 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        caller_log_line("JOHN DOE was here");
        std::fputs(m.exit_notes().c_str(), stderr);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(m.read_file("C:\\PCB\\CALLER.LOG"), before);
    std::string padded = log_line("JOHN DOE was here");
    std::string err = m.read_file("C:\\DOOR\\$door.err");
    EXPECT_NE(err.find("Caller log C:\\PCB\\CALLER.LOG did not take this line:\r\n " + padded + "\r\n"),
              std::string::npos)
        << err;
    EXPECT_NE(r.errors.find(" " + padded + "\n"), std::string::npos) << r.errors;

    // A log that cannot be opened at all.
    fs::remove(host("C:\\DOOR\\$door.err"));
    savestr(board().config.caller_log, "C:\\PCB\\MISSING\\CALLER.LOG");
    caller_log_line("lost");
    EXPECT_FALSE(m.file_exists("C:\\PCB\\MISSING\\CALLER.LOG"));
    err = m.read_file("C:\\DOOR\\$door.err");
    EXPECT_NE(err.find("Caller log C:\\PCB\\MISSING\\CALLER.LOG did not take this line:\r\n " + log_line("lost")),
              std::string::npos)
        << err;
}

}  // namespace
}  // namespace board_test
