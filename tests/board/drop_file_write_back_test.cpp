// The drop file handed back to the board, whatever stands where the board
// keeps it: a link, a second name, a directory the door may not write to,
// an owner the door cannot give a file to, a full disk.  The board must
// find its own file with the door's bytes, its mode, owner and group as they
// were, and no unfinished new file anywhere.
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "board/board_files.h"
#include "board_fixture.h"
#include "support/loopback.h"

namespace board_test {
namespace {

namespace fs = std::filesystem;

// The user an unprivileged write-back runs as when the tests run as root.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
// An owner and group that only root can give a file.
constexpr uid_t board_owner = 1234;
constexpr gid_t board_group = 5678;

bool running_as_root() { return ::geteuid() == 0; }

// The mode, owner and group of a file (through links).
struct Owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Owner&) const = default;
};
void PrintTo(const Owner& o, std::ostream* os) {
    *os << o.uid << ":" << o.gid << " mode " << std::oct << o.mode << std::dec;
}
Owner owner_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return Owner{uid_t(-1), gid_t(-1), 0};
    return Owner{st.st_uid, st.st_gid, st.st_mode & 07777};
}
// The board's owner and group where the tests may give them (as root),
// else the test's own, with the mode.
Owner board_owned(mode_t mode) {
    return running_as_root() ? Owner{board_owner, board_group, mode} : Owner{::geteuid(), ::getegid(), mode};
}
void set_owner(const fs::path& p, Owner o) {
    ASSERT_EQ(::lchown(p.c_str(), o.uid, o.gid), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), o.mode), 0) << p;
}

// Two files' bytes compared, with the first difference named.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, first difference at offset " << i;
}

class DropFileWriteBack : public BoardTest {
protected:
    // Past the 1144 bytes the door holds, so that the rest is carried too.
    static constexpr std::size_t drop_size = 3000;
    std::string before;
    std::string expected;

    // What the case made of the board's drop file.
    fs::path board_file;   // the file itself
    Owner board_owner_mode{};
    bool linked = false;   // PCBOARD.SYS is a link to it
    fs::path second_name;  // another name of the same file
    std::string mounted;   // a file system mounted for the case

    fs::path host(std::string_view dos) { return m.host_path(dos); }

    void TearDown() override {
        if (!mounted.empty()) ::umount2(mounted.c_str(), MNT_DETACH);
        BoardTest::TearDown();
    }

    // A remote call read as start_door reads it, with a conference the
    // write-back must put into the drop file.
    void start_call() {
        write_dat();
        write_users();
        before = DropFile().bytes(drop_size);
        m.write_file("C:\\PCB\\PCBOARD.SYS", before);
        start_with({"NONE", "C:\\PCB"});
        platform::process().set_exit_proc(nullptr);  // a new program: the previous case's handler is gone
        install_exit_handler();
        read_pcboard_sys();
        read_pcboard_dat();
        load_user();
        board().user.last_conference = 7;
        board().user.conference16 = 0x0107;
        expected = before;
        expected[65] = 7;
        expected[142] = 7;
        expected[143] = 1;
        board_file = host("C:\\PCB\\PCBOARD.SYS");
        board_owner_mode = owner_of(board_file);
    }

    // Every file below C:\ given to the unprivileged user.
    void give_all_to_nobody() {
        if (!running_as_root()) return;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(m.root_dir()))
            ASSERT_EQ(::lchown(e.path().c_str(), nobody, nogroup), 0) << e.path();
        ASSERT_EQ(::chown(m.root_dir().c_str(), nobody, nogroup), 0);
    }

    // The write-back; true when it returned (the call went on to its end).
    bool write_back() {
        return exit_code_of([] { write_pcboard_sys(DropMode::normal); }) == -1;
    }

    // No file may grow past this many bytes in the write-back's child (0:
    // no limit): a disk that is full for the new file.
    rlim_t file_size_limit = 0;

    // The write-back in a child process as a user whose file permissions
    // hold (root's would not), or under the file size limit; true when it
    // returned there.
    bool write_back_unprivileged() {
        pid_t child = ::fork();
        if (child == 0) {
            ::alarm(60);
            if (file_size_limit != 0) {
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{file_size_limit, file_size_limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::_exit(write_back() ? 0 : 1);
            }
            if (running_as_root() && (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0))
                ::_exit(2);
            ::_exit(write_back() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // A file system of 16 KB over C:\PCB holding the drop file and
    // filled to its last byte; false when none can be mounted here.
    bool mount_full_disk() {
        fs::path pcb = host("C:\\PCB");
        if (::mount("tmpfs", pcb.c_str(), "tmpfs", 0, "size=16k") != 0) return false;
        mounted = pcb.string();
        std::ofstream(board_file, std::ios::binary) << before;
        std::ofstream filler(pcb / "FILLER", std::ios::binary);
        std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
        return true;
    }

    // Non-directory entries named PCBOARD.$$$ anywhere below C:\.
    std::vector<fs::path> new_files_left() {
        std::vector<fs::path> left;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(m.root_dir()))
            if (e.path().filename() == "PCBOARD.$$$" && !e.is_directory()) left.push_back(e.path());
        return left;
    }
};

TEST_F(DropFileWriteBack, TheBoardFindsItsOwnFileWithTheNewBytes) {
    using Self = std::remove_reference_t<decltype(*this)>;
    struct Case {
        const char* what;
        bool needs_root;
        bool unprivileged;
        void (*arrange)(Self&);
    };
    const Case cases[] = {
        {"a file of the board's owner and group, 0660", false, false,
         [](Self& t) {
             t.board_owner_mode = board_owned(0660);
             set_owner(t.board_file, t.board_owner_mode);
         }},
        {"a link to the board's file in another directory", false, false,
         [](Self& t) {
             t.m.make_dir("C:\\NODE1");
             fs::path real = t.host("C:\\NODE1") / "PCBOARD.SYS";
             fs::rename(t.board_file, real);
             fs::create_symlink("../NODE1/PCBOARD.SYS", t.host("C:\\PCB") / "PCBOARD.SYS");
             t.board_file = real;
             t.linked = true;
             t.board_owner_mode = board_owned(0640);
             set_owner(real, t.board_owner_mode);
         }},
        {"a file with a second name", false, false,
         [](Self& t) {
             t.m.make_dir("C:\\NODE1");
             t.second_name = t.host("C:\\NODE1") / "DROP.SYS";
             fs::create_hard_link(t.board_file, t.second_name);
         }},
        {"a directory the door may not write to", false, true,
         [](Self& t) {
             t.give_all_to_nobody();
             t.board_owner_mode = owner_of(t.board_file);
             ASSERT_EQ(::chmod(t.host("C:\\PCB").c_str(), 0555), 0);
         }},
        {"a file the door may write but cannot give its owner", true, true,
         [](Self& t) {
             t.give_all_to_nobody();
             t.board_owner_mode = Owner{0, nogroup, 0660};
             set_owner(t.board_file, t.board_owner_mode);
         }},
        {"a directory where the new file would go", false, false,
         [](Self& t) { fs::create_directories(t.host("C:\\PCB") / "PCBOARD.$$$"); }},
        {"a full disk", false, false,
         [](Self& t) {
             if (t.mount_full_disk()) return;
             // No file system can be mounted here: the new file may grow
             // no further than 2000 of its 3000 bytes instead.
             t.file_size_limit = 2000;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !running_as_root()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": needs root to give the file another owner\n";
            continue;
        }
        reset_program_state();
        linked = false;
        second_name.clear();
        start_call();
        c.arrange(*this);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(c.unprivileged || file_size_limit != 0 ? write_back_unprivileged() : write_back())
            << m.read_file("C:\\DOOR\\$door.err");
        file_size_limit = 0;

        EXPECT_TRUE(same_bytes(m.read_file("C:\\PCB\\PCBOARD.SYS"), expected));
        EXPECT_TRUE(same_bytes(test_support::read_all(board_file), expected));
        EXPECT_EQ(owner_of(board_file), board_owner_mode);
        EXPECT_EQ(fs::is_symlink(host("C:\\PCB") / "PCBOARD.SYS"), linked);
        if (!second_name.empty()) {
            EXPECT_TRUE(same_bytes(test_support::read_all(second_name), expected));
        }
        EXPECT_EQ(new_files_left(), std::vector<fs::path>());

        // The next case starts on a fresh C:\.
        if (!mounted.empty()) {
            ::umount2(mounted.c_str(), MNT_DETACH);
            mounted.clear();
        }
        ::chmod(host("C:\\PCB").c_str(), 0755);
        fs::remove_all(host("C:\\PCB"));
        fs::remove_all(host("C:\\NODE1"));
        m.make_dir("C:\\PCB");
    }
}

TEST_F(DropFileWriteBack, ADropFileWithoutWritePermissionIsFatalAndStaysAsItWas) {
    start_call();
    ASSERT_EQ(::chmod(board_file.c_str(), 0444), 0);
    EXPECT_EQ(exit_code_of([] { write_pcboard_sys(DropMode::normal); }), 99);
    EXPECT_TRUE(same_bytes(m.read_file("C:\\PCB\\PCBOARD.SYS"), before));
    EXPECT_EQ(owner_of(board_file).mode, 0444u);
    EXPECT_NE(m.read_file("C:\\DOOR\\$door.err").find(" Error: [112] Can't open: C:\\PCB\\PCBOARD.SYS\r\n"),
              std::string::npos)
        << m.read_file("C:\\DOOR\\$door.err");
    EXPECT_EQ(new_files_left(), std::vector<fs::path>());
}

TEST_F(DropFileWriteBack, ANewFileLeftByAKilledDoorGoesAtTheNextStart) {
    write_dat();
    m.write_file("C:\\PCB\\PCBOARD.SYS", DropFile().bytes(200));
    m.write_file("C:\\PCB\\PCBOARD.$$$", "");
    start_with({"NONE", "C:\\PCB"});
    read_pcboard_sys();
    EXPECT_FALSE(m.file_exists("C:\\PCB\\PCBOARD.$$$"));
    EXPECT_EQ(board().pcb_bytes_read, 144);
}

}  // namespace
}  // namespace board_test
