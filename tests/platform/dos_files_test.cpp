// The DOS handle functions over the host file system: name mapping,
// handle numbers, the DOS codes of host errors, rename, byte-range locks,
// find-first entries, the read-only attribute and short writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/sim.h"

using platform::DosResult;
using platform::FindEntry;

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so no test may count on files or handles
// left by another. The handle test needs this: it expects its first create to return 5.
class DosFiles : public ::testing::Test {
protected:
    platform::sim::Machine m;
    // Members are initialised in the order they are declared, so platform::dos() is called only
    // after the simulated machine has been constructed. Keep this order.
    platform::Dos& dos = platform::dos();

    std::string root() const { return m.root_dir(); }

    // A host file below C:\, made directly on the host.
    void host_file(const std::string& rel, const std::string& bytes = "x") {
        // The name must be relative: joining an absolute path with this operator would discard the
        // root and write elsewhere on the host.
        fs::path p = fs::path(root()) / rel;
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is closed at the end of this statement and the bytes
        // are there for the next call. A file already at the path is overwritten.
        std::ofstream(p, std::ios::binary) << bytes;
    }

    std::string host_read(const std::string& rel) { return test_read(fs::path(root()) / rel); }

    // A host file's bytes, whole.
    static std::string test_read(const fs::path& p) {
        // A file that can't be opened reads as an empty string, so comparing with "" does not by
        // itself prove that the file exists.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The check is an EXPECT because an ASSERT can't be used in a function that returns a value.
    // After a failure the caller therefore gets whatever AX held, not a handle.
    uint16_t create(std::string_view name) {
        DosResult r = dos.create(name, 0);
        EXPECT_FALSE(r.carry) << name;
        return r.ax;
    }
};

// A private directory on another drive letter, removed afterwards.
struct TempDir {
    // Stays empty when the directory could not be made, so tests check it before building on it.
    std::string path;
    explicit TempDir(const char* base = "/tmp") {
        std::string pattern = std::string(base) + "/drawpick-drive-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a null.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        // The canonical form has its links resolved, because tests compare this path as text with
        // the paths the DOS layer returns.
        if (::mkdtemp(buf.data())) path = fs::canonical(buf.data()).string();
    }
    ~TempDir() {
        // The overload that takes an error code reports a failed removal there instead of throwing
        // out of the destructor.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

TEST_F(DosFiles, NamesMapOntoWhatExistsIgnoringCaseAndNewNamesAsGiven) {
    host_file("PCB/Users");
    // This name and the next differ only in case, so the test needs a case-sensitive host file
    // system to hold both.
    host_file("PCB/Data.txt");
    host_file("PCB/DATA.TXT");
    host_file("pcb2/Main/Node.dat");
    TempDir d;
    ASSERT_FALSE(d.path.empty());
    fs::create_directories(d.path + "/Files");
    m.set_env("DOSDRIVE_D", d.path);

    // The current directory is set from cwd before name is mapped; an empty want stands for a name
    // that has no host path.
    struct Case { const char* cwd; const char* name; std::string want; };
    const std::string r = root();
    const Case cases[] = {
        {"C:\\", "C:\\PCB\\USERS", r + "/PCB/Users"},
        {"C:\\", "c:/pcb/users", r + "/PCB/Users"},
        {"C:\\", "\\pcb\\USERS", r + "/PCB/Users"},
        {"C:\\", "PCB\\users", r + "/PCB/Users"},
        {"C:\\", "C:\\PCB\\Data.txt", r + "/PCB/Data.txt"},   // the exact match wins
        {"C:\\", "C:\\PCB\\DATA.TXT", r + "/PCB/DATA.TXT"},
        {"C:\\", "C:\\PCB2\\MAIN\\NODE.DAT", r + "/pcb2/Main/Node.dat"},
        {"C:\\", "C:\\PCB\\New.Txt", r + "/PCB/New.Txt"},     // created as given
        {"C:\\", "C:\\NoDir\\Sub\\X", r + "/NoDir/Sub/X"},
        {"C:\\", "C:\\..\\..\\PCB\\USERS", r + "/PCB/Users"},  // never above the drive's root
        {"C:\\PCB", "USERS", r + "/PCB/Users"},
        {"C:\\PCB", ".\\USERS", r + "/PCB/Users"},
        {"C:\\PCB", "..\\PCB2\\main", r + "/pcb2/Main"},
        {"C:\\PCB", "\\PCB2", r + "/pcb2"},
        {"C:\\PCB", "C:USERS", r + "/PCB/Users"},
        {"C:\\PCB", "D:\\FILES\\A.ZIP", d.path + "/Files/A.ZIP"},
        {"C:\\PCB", "d:files", d.path + "/Files"},
        {"C:\\PCB", "Q:\\X", ""},                         // no such drive
    };
    // For example, from C:\PCB the name ..\PCB2\main first climbs to the root, then PCB2 finds
    // pcb2 and main finds Main. C:USERS has no backslash after the colon, so it starts from the
    // current directory and not from the root.
    for (const Case& c : cases) {
        m.set_current_directory(c.cwd);
        EXPECT_EQ(dos.host_path(c.name), c.want) << c.cwd << " " << c.name;
    }
}

TEST_F(DosFiles, CurrentDirectoryReadsAsADosPath) {
    EXPECT_EQ(dos.current_directory(), "C:\\");
    // This makes both directories in mixed case and leaves the file x, which serves below as a
    // target that exists but is no directory.
    host_file("Pcb/Main/x");
    EXPECT_FALSE(dos.change_directory("c:\\pcb\\main").carry);
    EXPECT_EQ(dos.current_directory(), "C:\\Pcb\\Main");
    EXPECT_EQ(dos.change_directory("C:\\MISSING").ax, platform::dos_path_not_found);
    EXPECT_EQ(dos.change_directory("C:\\Pcb\\Main\\x").ax, platform::dos_path_not_found);  // a file
    // Neither refused change has moved the current directory.
    EXPECT_EQ(dos.current_directory(), "C:\\Pcb\\Main");

    TempDir d;
    ASSERT_FALSE(d.path.empty());
    fs::create_directories(d.path + "/Sub");
    m.set_env("DOSDRIVE_D", d.path);
    EXPECT_FALSE(dos.change_directory("D:\\SUB").carry);
    EXPECT_EQ(dos.current_directory(), "D:\\Sub");
    EXPECT_EQ(dos.host_path("\\x"), d.path + "/x");  // rooted names follow the current drive

    // Outside every drive's root: the whole host path under C.
    platform::SimEnvironment env;
    // This environment gives only C a root, so the directory handed to the constructor lies below
    // no mapped drive, although the fixture's own D covers it.
    env.set("DOSDRIVE_C", root());
    platform::DosFiles outside(&env, false, d.path + "/Sub");
    std::string want = "C:" + d.path + "/Sub";
    // A host path /tmp/dir/Sub, for instance, is expected as C:\tmp\dir\Sub.
    for (char& c : want) c = (c == '/') ? '\\' : c;
    EXPECT_EQ(outside.current_directory(), want);
}

TEST_F(DosFiles, HandlesAreTheLowestFreeFromFiveToNineteen) {
    EXPECT_EQ(create("A"), 5);
    EXPECT_EQ(create("B"), 6);
    EXPECT_FALSE(dos.close(5).carry);
    // A and B took 5 and 6. Closing 5 leaves a gap below the handle still open, and the next
    // create must fill it instead of going on to 7.
    EXPECT_EQ(create("C"), 5);
    // With 5 and 6 in use, these thirteen creates take 7 to 19 and fill all fifteen places.
    for (int want = 7; want <= 19; ++want) EXPECT_EQ(create("F" + std::to_string(want)), want);
    // A exists, so the only thing that can refuse this open is the lack of a free handle.
    DosResult full = dos.open("A", 0);
    EXPECT_TRUE(full.carry);
    EXPECT_EQ(full.ax, platform::dos_too_many_open_files);
    EXPECT_TRUE(dos.create("Z", 0).carry);
    EXPECT_FALSE(dos.close(12).carry);
    EXPECT_EQ(dos.open("A", 0).ax, 12);

    // 0, 1 and 4 lie below the range that is handed out, 20 and 300 above it. For each of them
    // host_fd answers -1.
    for (uint16_t bad : {0, 1, 4, 20, 300}) {
        EXPECT_EQ(dos.close(bad).ax, platform::dos_bad_handle) << bad;
        EXPECT_EQ(dos.host_fd(bad), -1);
    }
    // Unlike the numbers above, 6 was a good handle until now, so the calls that follow check that
    // a closed handle is refused everywhere, even by a second close.
    EXPECT_FALSE(dos.close(6).carry);
    char b;
    EXPECT_EQ(dos.read(6, &b, 1).ax, platform::dos_bad_handle);
    EXPECT_EQ(dos.write(6, &b, 1).ax, platform::dos_bad_handle);
    EXPECT_EQ(dos.seek(6, 0, 0).ax, platform::dos_bad_handle);
    EXPECT_EQ(dos.close(6).ax, platform::dos_bad_handle);
}

TEST_F(DosFiles, HostErrorsComeBackAsDosCodes) {
    host_file("PCB/FILE.TXT", "data");
    host_file("PCB/RO.TXT", "data");
    ::chmod((root() + "/PCB/RO.TXT").c_str(), 0444);
    fs::create_directories(root() + "/PCB/SUBDIR");

    struct Case { const char* what; DosResult r; uint16_t code; };
    // The calls run while this array is being built, in the order listed, because braced
    // initialisers are evaluated from left to right. The loop below only compares the stored
    // results.
    const Case cases[] = {
        {"open missing file", dos.open("C:\\PCB\\NONE.TXT", 0), platform::dos_file_not_found},
        {"open in missing dir", dos.open("C:\\NODIR\\FILE.TXT", 0), platform::dos_path_not_found},
        {"open through a file", dos.open("C:\\PCB\\FILE.TXT\\X", 0), platform::dos_path_not_found},
        {"open a directory", dos.open("C:\\PCB\\SUBDIR", 0), platform::dos_not_a_file},
        {"open read-only to write", dos.open("C:\\PCB\\RO.TXT", 1), platform::dos_access_denied},
        {"open read-only to update", dos.open("C:\\PCB\\RO.TXT", 0x42), platform::dos_access_denied},
        {"open with mode 3", dos.open("C:\\PCB\\FILE.TXT", 3), platform::dos_bad_access_code},
        {"open on no drive", dos.open("Q:\\FILE.TXT", 0), platform::dos_path_not_found},
        {"create in missing dir", dos.create("C:\\NODIR\\NEW.TXT", 0), platform::dos_path_not_found},
        {"create over read-only", dos.create("C:\\PCB\\RO.TXT", 0), platform::dos_access_denied},
        {"create over a directory", dos.create("C:\\PCB\\SUBDIR", 0), platform::dos_access_denied},
        {"remove missing", dos.remove("C:\\PCB\\NONE.TXT"), platform::dos_file_not_found},
        {"remove in missing dir", dos.remove("C:\\NODIR\\X"), platform::dos_path_not_found},
        {"remove a directory", dos.remove("C:\\PCB\\SUBDIR"), platform::dos_access_denied},
        {"remove read-only", dos.remove("C:\\PCB\\RO.TXT"), platform::dos_access_denied},
    };
    for (const Case& c : cases) {
        // Carry has to be checked along with AX: DOS numbers access denied 5, which is also the
        // first handle a successful open would return.
        EXPECT_TRUE(c.r.carry) << c.what;
        EXPECT_EQ(c.r.ax, c.code) << c.what;
    }
    EXPECT_EQ(host_read("PCB/RO.TXT"), "data");  // nothing above touched it

    // The access mode of a handle.
    DosResult ro = dos.open("C:\\PCB\\RO.TXT", 0x40);
    ASSERT_FALSE(ro.carry);
    EXPECT_EQ(dos.write(ro.ax, "x", 1).ax, platform::dos_access_denied);
    DosResult wo = dos.open("C:\\PCB\\FILE.TXT", 1);
    ASSERT_FALSE(wo.carry);
    char b[4];
    EXPECT_EQ(dos.read(wo.ax, b, 4).ax, platform::dos_access_denied);
    // Seeks before the start, and unknown methods.
    EXPECT_EQ(dos.seek(wo.ax, -1, 0).ax, platform::dos_seek_error);
    // The file holds the 4 bytes "data", so 5 back from its end would be position -1.
    EXPECT_EQ(dos.seek(wo.ax, -5, 2).ax, platform::dos_seek_error);
    EXPECT_EQ(dos.seek(wo.ax, 0, 3).ax, platform::dos_invalid_function);
    EXPECT_EQ(dos.seek(wo.ax, 0, 1).dx_ax(), 0u);  // the refused seeks left the position alone
}

TEST_F(DosFiles, ReadOnlyAttributeHoldsWhoeverRunsTheDoor) {
    host_file("RO.DAT", "keep");
    ::chmod((root() + "/RO.DAT").c_str(), 0444);
    // On the host, root may write to a file whatever its permission bits say. These refusals must
    // hold for root too, so they can't be left to the host's open.
    for (uint8_t mode : {1, 2, 0x41, 0x42}) EXPECT_EQ(dos.open("RO.DAT", mode).ax, platform::dos_access_denied) << int(mode);
    DosResult r = dos.open("ro.dat", 0x40);
    ASSERT_FALSE(r.carry);
    // Zeroed, so that the 4 bytes read are followed by a null and compare as a string.
    char b[8] = {};
    EXPECT_EQ(dos.read(r.ax, b, 8).ax, 4);
    EXPECT_STREQ(b, "keep");

    // Created read-only: writable through its own handle, read-only after.
    DosResult c = dos.create("NEWRO.DAT", 0x01);
    ASSERT_FALSE(c.carry);
    EXPECT_EQ(dos.write(c.ax, "abc", 3).ax, 3);
    dos.close(c.ax);
    EXPECT_EQ(dos.open("NEWRO.DAT", 2).ax, platform::dos_access_denied);
    FindEntry e;
    ASSERT_FALSE(dos.find_first("NEWRO.DAT", 0, e).carry);
    // 0x20 is the archive bit and 0x01 the read-only bit.
    EXPECT_EQ(e.attribute, 0x21);
}

TEST_F(DosFiles, ReadWriteSeekAndTheDxAxPosition) {
    uint16_t h = create("C:\\DATA.BIN");
    EXPECT_EQ(dos.write(h, "0123456789", 10).ax, 10);
    EXPECT_EQ(dos.seek(h, 0, 2).dx_ax(), 10u);
    // The write left the position at 10 and the seek to the end kept it there, so 4 back gives 6
    // and the next read finds only "6789" of the 16 bytes asked for.
    EXPECT_EQ(dos.seek(h, -4, 1).dx_ax(), 6u);
    char b[16] = {};
    EXPECT_EQ(dos.read(h, b, 16).ax, 4);
    EXPECT_STREQ(b, "6789");
    EXPECT_EQ(dos.read(h, b, 16).ax, 0);  // at the end
    // Seeking past the end is allowed. The position comes back in two halves: 70000 is 1 * 65536 +
    // 4464, so DX holds 1 and AX holds 4464.
    DosResult far = dos.seek(h, 70000, 0);
    EXPECT_FALSE(far.carry);
    EXPECT_EQ(far.dx, 1);
    EXPECT_EQ(far.ax, 70000 - 65536);

    // A write of nothing sets the end of the file at the position.
    EXPECT_FALSE(dos.seek(h, 3, 0).carry);
    EXPECT_FALSE(dos.write(h, "", 0).carry);
    dos.close(h);
    EXPECT_EQ(host_read("DATA.BIN"), "012");

    // Create empties an existing file.
    h = create("data.bin");
    dos.close(h);
    EXPECT_EQ(host_read("DATA.BIN"), "");
}

TEST_F(DosFiles, AWriteToAFullDiskComesBackShort) {
    // A file may grow no further than 4 bytes in the child: the disk is
    // full for it there.
    uint16_t h = create("C:\\SHORT.TXT");
    // The limit is set in a child process because it applies to the whole process, and a lowered
    // hard limit can't be raised again without privilege. The handle is opened before the fork, so
    // both processes hold the same open file.
    pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Going over the limit raises SIGXFSZ, which would kill the child; with the signal ignored
        // the host write fails with an error instead.
        rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Only 4 of the 10 bytes fit, so the count comes back as 4. The second call starts at the
        // limit, where the host writes nothing, and must report 0 bytes with carry clear.
        DosResult first = dos.write(h, "0123456789", 10);
        DosResult second = dos.write(h, "0123456789", 10);
        ::_exit(!first.carry && first.ax == 4 && !second.carry && second.ax == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status, so WIFEXITED is tested before the status is
    // read.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "AX below CX when the disk is full";
    dos.close(h);
    EXPECT_EQ(host_read("SHORT.TXT"), "0123");
}

// What stands at a name is outside input: only an ordinary file is opened,
// and no open waits for what stands there (a FIFO nobody writes to).
TEST_F(DosFiles, OnlyAnOrdinaryFileOpensAndNothingAtANameHoldsTheDoor) {
    fs::create_directories(root() + "/PCB/FOLDER");
    ASSERT_EQ(::mkfifo((root() + "/PCB/FIFO").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", root() + "/PCB/ZERO");
    fs::create_symlink("/dev/null", root() + "/PCB/NULL");
    // The target is relative, so it is looked up from the link's own directory, PCB.
    fs::create_symlink("FIFO", root() + "/PCB/TOFIFO");
    const char* const names[] = {"C:\\PCB\\FIFO", "C:\\PCB\\TOFIFO", "C:\\PCB\\ZERO", "C:\\PCB\\NULL",
                                 "C:\\PCB\\FOLDER"};
    // The opens run in a child so that the alarm, if it goes off, ends only that process and not
    // the test run.
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);  // a blocked open ends the child, and the test fails
        int wrong = 0;
        for (const char* name : names)
            for (uint8_t mode : {uint8_t(0x40), uint8_t(0x41), uint8_t(0x42), uint8_t(0x42 | platform::dos_open_own_file)}) {
                DosResult r = dos.open(name, mode);
                // Of the door's own files, what is no ordinary file is no file at all.
                bool own = (mode & platform::dos_open_own_file) != 0;
                uint16_t code = own ? uint16_t(platform::dos_file_not_found) : uint16_t(platform::dos_not_a_file);
                if (!r.carry || r.ax != code) {
                    // A GoogleTest failure recorded in the child would not reach the parent, so
                    // details go to stderr and the result travels in the exit status.
                    std::fprintf(stderr, "%s mode %02x: carry %d ax %u\n", name, mode, r.carry, r.ax);
                    ++wrong;
                }
            }
        ::_exit(wrong == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "an open waited for what stands at the name";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The door's own files are never reached through a link, whatever it
// points at; the board's may be links the sysop made.
TEST_F(DosFiles, TheDoorsOwnFilesAreNeverOpenedThroughALink) {
    host_file("PCB/REAL.LOG", "board's");
    fs::create_symlink("REAL.LOG", root() + "/PCB/LINK.LOG");
    // The link leads to an ordinary file inside the same directory, so the link itself is the only
    // ground for refusal. The same mode without the flag opens it below.
    DosResult own = dos.open("C:\\PCB\\LINK.LOG", 0x42 | platform::dos_open_own_file);
    EXPECT_TRUE(own.carry);
    EXPECT_EQ(own.ax, platform::dos_file_not_found);
    DosResult board = dos.open("C:\\PCB\\LINK.LOG", 0x42);
    ASSERT_FALSE(board.carry);
    dos.close(board.ax);
    // With the flag set, the real file still opens, which shows that the flag refuses the link and
    // not the file.
    DosResult plain = dos.open("C:\\PCB\\REAL.LOG", 0x42 | platform::dos_open_own_file);
    ASSERT_FALSE(plain.carry);
    dos.close(plain.ax);
}

// A create makes the file new: what stands at the name is removed, never
// followed, and the file there before gives the new one its mode.
TEST_F(DosFiles, CreateMakesTheFileNewAndNeverWritesThroughALinkOrASecondName) {
    TempDir outside;
    ASSERT_FALSE(outside.path.empty());
    std::string target = outside.path + "/TARGET";
    std::ofstream(target, std::ios::binary) << "keep these bytes";
    fs::create_directories(root() + "/PCB");
    struct Case {
        const char* what;
        // Puts something at the name before the create. The lambdas below capture nothing, which
        // is what lets them convert to this plain function pointer.
        void (*plant)(const std::string& at, const std::string& target);
    };
    const Case cases[] = {
        {"a link to a file outside", [](const std::string& at, const std::string& t) { fs::create_symlink(t, at); }},
        {"a link that leads nowhere yet",
         [](const std::string& at, const std::string& t) { fs::create_symlink(t + ".NEW", at); }},
        {"a second name of a file outside",
         [](const std::string& at, const std::string& t) {
             std::error_code ec;
             fs::create_hard_link(t, at, ec);
             if (ec) fs::create_symlink(t, at);  // another file system: a link instead
         }},
        {"a FIFO", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string at = root() + "/PCB/NEW.TXT";
        // Clears the file left by the previous case, since making a link fails when the name is
        // taken. Removing a missing name is no error, so the first round passes too.
        fs::remove(at);
        c.plant(at, target);
        DosResult r = dos.create("C:\\PCB\\NEW.TXT", 0);
        ASSERT_FALSE(r.carry) << r.ax;
        EXPECT_EQ(dos.write(r.ax, "door", 4).ax, 4);
        dos.close(r.ax);
        EXPECT_EQ(host_read("PCB/NEW.TXT"), "door");
        // Reading the file and is_regular_file both follow links, so this check is needed to tell
        // a new file from a link to one.
        EXPECT_FALSE(fs::is_symlink(at));
        EXPECT_TRUE(fs::is_regular_file(at));
        // For the second name this catches a create that empties the file in place, as both names
        // share the same bytes.
        EXPECT_EQ(test_read(target), "keep these bytes");
        // A create that followed the dangling link would have made this file.
        EXPECT_FALSE(fs::exists(target + ".NEW"));
    }

    // An ordinary file there before: the new one has its mode.
    host_file("PCB/MODE.TXT", "old");
    ASSERT_EQ(::chmod((root() + "/PCB/MODE.TXT").c_str(), 0640), 0);
    DosResult r = dos.create("C:\\PCB\\MODE.TXT", 0);
    ASSERT_FALSE(r.carry);
    dos.close(r.ax);
    struct stat st;
    ASSERT_EQ(::stat((root() + "/PCB/MODE.TXT").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_size, 0);

    // 5Bh takes only a free name: a file or a link there is left as it is.
    fs::create_symlink(target, root() + "/PCB/LINKED");
    EXPECT_EQ(dos.create_new("C:\\PCB\\MODE.TXT", 0).ax, platform::dos_file_exists);
    EXPECT_EQ(dos.create_new("C:\\PCB\\LINKED", 0).ax, platform::dos_file_exists);
    EXPECT_EQ(test_read(target), "keep these bytes");
    DosResult fresh = dos.create_new("C:\\PCB\\FRESH.TXT", 0);
    ASSERT_FALSE(fresh.carry);
    dos.close(fresh.ax);
    EXPECT_TRUE(fs::is_regular_file(root() + "/PCB/FRESH.TXT"));
}

TEST_F(DosFiles, RenameRefusesAnExistingTargetAndOtherFileSystems) {
    host_file("PCB/OLD.TXT", "old");
    host_file("PCB/TAKEN.TXT", "taken");
    // The host's plain rename would silently replace the target, and on a case-sensitive host
    // taken.txt would count as a free name. The DOS layer must find TAKEN.TXT and refuse.
    EXPECT_EQ(dos.rename("C:\\PCB\\OLD.TXT", "C:\\PCB\\taken.txt").ax, platform::dos_access_denied);
    EXPECT_EQ(host_read("PCB/TAKEN.TXT"), "taken");
    EXPECT_EQ(dos.rename("C:\\PCB\\NONE.TXT", "C:\\PCB\\X.TXT").ax, platform::dos_file_not_found);
    EXPECT_EQ(dos.rename("C:\\PCB\\OLD.TXT", "C:\\NODIR\\X.TXT").ax, platform::dos_path_not_found);

    fs::create_directories(root() + "/Save");
    // The old name and the directory SAVE are matched ignoring case, while the new last part keeps
    // the case given, New.Txt.
    EXPECT_FALSE(dos.rename("c:\\pcb\\old.txt", "C:\\SAVE\\New.Txt").carry);
    EXPECT_EQ(host_read("Save/New.Txt"), "old");
    EXPECT_FALSE(fs::exists(root() + "/PCB/OLD.TXT"));

    TempDir other("/dev/shm");
    struct stat a, b;
    // Equal device numbers mean a single file system, where the move would simply succeed. The
    // skip ends the test, so this part comes after the checks that need no second file system.
    if (other.path.empty() || ::stat(other.path.c_str(), &a) != 0 || ::stat(root().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    m.set_env("DOSDRIVE_E", other.path);
    DosResult r = dos.rename("C:\\SAVE\\NEW.TXT", "E:\\NEW.TXT");
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, platform::dos_not_same_device);
    EXPECT_EQ(host_read("Save/New.Txt"), "old");
}

TEST_F(DosFiles, ReplacePutsTheNewFileInTheOldOnesPlaceInOneStep) {
    host_file("PCB/PCBOARD.SYS", "old drop file");
    host_file("PCB/PCBOARD.NEW", "new drop file");
    // Unlike rename, replace accepts a target that exists. The lower-case name finds PCBOARD.SYS,
    // whose spelling is kept.
    EXPECT_FALSE(dos.replace("C:\\PCB\\PCBOARD.NEW", "C:\\PCB\\pcboard.sys").carry);
    EXPECT_EQ(host_read("PCB/PCBOARD.SYS"), "new drop file");
    EXPECT_FALSE(fs::exists(root() + "/PCB/PCBOARD.NEW"));

    host_file("PCB/FRESH.NEW", "first");
    // With nothing at the target, replace acts as a plain move.
    EXPECT_FALSE(dos.replace("C:\\PCB\\FRESH.NEW", "C:\\PCB\\FRESH.SYS").carry);
    EXPECT_EQ(host_read("PCB/FRESH.SYS"), "first");

    EXPECT_EQ(dos.replace("C:\\PCB\\NONE.NEW", "C:\\PCB\\PCBOARD.SYS").ax, platform::dos_file_not_found);
    EXPECT_EQ(host_read("PCB/PCBOARD.SYS"), "new drop file");
    EXPECT_EQ(dos.replace("C:\\PCB\\FRESH.SYS", "C:\\NODIR\\X.SYS").ax, platform::dos_path_not_found);
}

TEST_F(DosFiles, LocksConflictBetweenTwoOpensAndNeverWait) {
    host_file("NODES.DAT", std::string(64, '\0'));
    DosResult a = dos.open("NODES.DAT", 0x42);
    // Both opens belong to one process, so a lock must belong to the open and not to the process.
    // Classic POSIX record locks would let the second open take the same bytes.
    DosResult b = dos.open("NODES.DAT", 0x42);
    ASSERT_FALSE(a.carry);
    ASSERT_FALSE(b.carry);
    // Locks 5 bytes from offset 10, that is 10 to 14, so byte 12 clashes below and byte 15 is
    // free. The last argument is true to unlock.
    EXPECT_FALSE(dos.lock(a.ax, 10, 5, false).carry);
    DosResult clash = dos.lock(b.ax, 12, 1, false);
    EXPECT_TRUE(clash.carry);
    EXPECT_EQ(clash.ax, platform::dos_lock_violation);
    EXPECT_FALSE(dos.lock(b.ax, 15, 5, false).carry);  // the bytes beside are free
    EXPECT_FALSE(dos.lock(a.ax, 10, 5, true).carry);
    EXPECT_FALSE(dos.lock(b.ax, 10, 5, false).carry);  // released
    EXPECT_FALSE(dos.lock(a.ax, 40, 2, true).carry);   // unlocking what is not locked
    // The second handle now holds 10 to 14, so the first is refused in its turn.
    EXPECT_EQ(dos.lock(a.ax, 12, 1, false).ax, platform::dos_lock_violation);

    // Closing a handle gives its locks up.
    dos.close(b.ax);
    EXPECT_FALSE(dos.lock(a.ax, 12, 1, false).carry);
    EXPECT_EQ(dos.lock(99, 0, 1, false).ax, platform::dos_bad_handle);
}

TEST_F(DosFiles, FindFirstFillsAttributeSizeAndPackedLocalTime) {
    host_file("PCB/PCBOARD.SYS", std::string(144, ' '));
    host_file("PCB/Users", std::string(800, '\0'));
    fs::create_directories(root() + "/PCB/Gen");
    struct tm tm {};
    // tm_year counts from 1900 and tm_mon from 0, so this is 15 June 1994. The -1 in tm_isdst lets
    // mktime work out whether summer time applies.
    tm.tm_year = 94;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 10;
    tm.tm_min = 20;
    tm.tm_sec = 35;
    tm.tm_isdst = -1;
    timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    ::utimensat(AT_FDCWD, (root() + "/PCB/PCBOARD.SYS").c_str(), times, 0);
    ::chmod((root() + "/PCB/Users").c_str(), 0444);

    FindEntry e;
    ASSERT_FALSE(dos.find_first("C:\\PCB\\pcboard.sys", 0x3F, e).carry);
    EXPECT_STREQ(e.name, "PCBOARD.SYS");
    EXPECT_EQ(e.attribute, 0x20);
    EXPECT_EQ(e.size, 144u);
    // The year counts from 1980, so 1994 is stored as 14, and the month from 1, so June is 6. The
    // time keeps seconds in units of two: 35 becomes 17.
    EXPECT_EQ(e.date, (14 << 9) | (6 << 5) | 15);
    EXPECT_EQ(e.time, (10 << 11) | (20 << 5) | 17);

    ASSERT_FALSE(dos.find_first("C:\\PCB\\USERS", 0, e).carry);
    EXPECT_EQ(e.attribute, 0x21);
    EXPECT_EQ(e.size, 800u);

    // Directories only under a mask that asks for them.
    ASSERT_FALSE(dos.find_first("C:\\PCB\\GEN", 0x3F, e).carry);
    EXPECT_EQ(e.attribute, 0x10);
    EXPECT_EQ(dos.find_first("C:\\PCB\\GEN", 0x00, e).ax, platform::dos_file_not_found);
    // The same directory is hidden by the mask, but a pattern that matches nothing gives a
    // different code from a plain name that is not found.
    EXPECT_EQ(dos.find_first("C:\\PCB\\G*", 0x00, e).ax, platform::dos_no_more_files);

    ASSERT_FALSE(dos.find_first("C:\\PCB\\*.SYS", 0, e).carry);
    EXPECT_STREQ(e.name, "PCBOARD.SYS");
    ASSERT_FALSE(dos.find_first("C:\\PCB\\US?RS", 0, e).carry);
    // The host file is called Users; the entry gives its name in capitals.
    EXPECT_STREQ(e.name, "USERS");

    EXPECT_EQ(dos.find_first("C:\\PCB\\NONE", 0x3F, e).ax, platform::dos_file_not_found);
    EXPECT_EQ(dos.find_first("C:\\NODIR\\NONE", 0x3F, e).ax, platform::dos_path_not_found);
    EXPECT_EQ(dos.find_first("C:\\NODIR\\*.*", 0x3F, e).ax, platform::dos_path_not_found);
    EXPECT_EQ(dos.find_first("C:\\PCB\\*.ZIP", 0x3F, e).ax, platform::dos_no_more_files);
}

TEST(DosWildcards, NameAndExtensionMatchSeparatelyTheDosWay) {
    struct Case { const char* pattern; const char* name; bool match; };
    // A trailing ? may match nothing, so GAME.ZI? takes GAME.ZI. Elsewhere it needs a character:
    // in Z?P against ZP it uses up the P and leaves none for the pattern's own. A * takes the rest
    // of its part, so the B in A*B is not looked at. A pattern without an extension matches only
    // names without one.
    const Case cases[] = {
        {"*.*", "README", true},        {"*.*", "GAME.ZIP", true},
        {"*", "README", true},          {"*", "README.TXT", false},
        {"*.", "README", true},         {"*.", "README.TXT", false},
        {"*.zip", "GAME.ZIP", true},    {"*.ZIP", "game.zip", true},
        {"GAME.ZI?", "GAME.ZIP", true}, {"GAME.ZI?", "GAME.ZI", true},
        {"GAME.Z?P", "GAME.ZP", false}, {"G?ME.*", "GAME.ZIP", true},
        {"G?ME.*", "GME.ZIP", false},   {"A*B.TXT", "AXYZ.TXT", true},
        {"USERS", "USERS", true},       {"USERS", "USERS.BAK", false},
        {"*.SYS", "PCBOARD.SYS", true}, {"PCB*.SYS", "PCBOARD.DAT", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}
