// The DOS file layer on the simulated PC: the retry count, the retries and
// reports of opens and reads, name preparation, appending over an
// end-of-file mark, byte-range locks and the tick-count pause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/text_files.h"

// Lets gtest show a ShortStr as quoted text when a comparison fails.
template <std::size_t N>
void PrintTo(const ShortStr<N>& text, std::ostream* os) {
    *os << ::testing::PrintToString(text.str());
}

namespace {

// The sim's files with scripted DOS failures: each queued error fails one
// call of its kind before the real call is made; calls are counted.
struct ScriptedDos : platform::DosFiles {
    using platform::DosFiles::DosFiles;
    // Codes are used up from the front, one for each call. When a queue is empty, calls go through
    // to the real files.
    std::deque<uint16_t> open_errors, read_errors, lock_errors;
    // The first three count one kind of call each. calls adds up every kind overridden here, so a
    // test can show that DOS was not asked at all.
    int opens = 0, reads = 0, locks = 0, calls = 0;

    // A failure as DOS reports it: carry set and the error code in ax.
    static platform::DosResult failed(uint16_t code) {
        platform::DosResult r;
        r.carry = true;
        r.ax = code;
        return r;
    }
    platform::DosResult open(std::string_view name, uint8_t mode) override {
        // Counted before the queue is looked at, so scripted failures show up in the counts as
        // well.
        ++opens, ++calls;
        if (!open_errors.empty()) {
            uint16_t e = open_errors.front();
            open_errors.pop_front();
            return failed(e);
        }
        return DosFiles::open(name, mode);
    }
    platform::DosResult read(uint16_t handle, void* buffer, uint16_t count) override {
        ++reads, ++calls;
        if (!read_errors.empty()) {
            uint16_t e = read_errors.front();
            read_errors.pop_front();
            return failed(e);
        }
        return DosFiles::read(handle, buffer, count);
    }
    // Locking and unlocking both come through here, so they share one queue and one counter.
    platform::DosResult lock(uint16_t handle, uint32_t offset, uint32_t length, bool unlock) override {
        ++locks, ++calls;
        if (!lock_errors.empty()) {
            uint16_t e = lock_errors.front();
            lock_errors.pop_front();
            return failed(e);
        }
        return DosFiles::lock(handle, offset, length, unlock);
    }
    platform::DosResult create(std::string_view name, uint16_t attribute) override {
        ++calls;
        return DosFiles::create(name, attribute);
    }
    platform::DosResult remove(std::string_view name) override {
        ++calls;
        return DosFiles::remove(name);
    }
    platform::DosResult find_first(std::string_view name, uint16_t attributes, platform::FindEntry& e) override {
        ++calls;
        return DosFiles::find_first(name, attributes, e);
    }
};

class DosFilesTest : public ::testing::Test {
protected:
    // Built before SetUp runs, so the simulated services are in place when the screen and the file
    // layer are set up.
    platform::sim::Machine m;

    void SetUp() override {
        reset_program_state();
        init_local_screen();
        init_file_layer();
    }

    // The report lines on the local screen, top to bottom.
    std::vector<std::string> reports() const {
        std::vector<std::string> lines;
        for (int y = 1; y <= 25; ++y) {
            // Screen rows come padded with blanks, which are cut so that lines compare equal to
            // plain strings.
            std::string row = m.screen_row(y);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            // A report counts if it starts in the first column. Its leading blank is part of the
            // text.
            if (row.rfind(" DOS error [", 0) == 0) lines.push_back(row);
        }
        return lines;
    }

    // The current position of an open handle.
    uint32_t position(int16_t handle) {
        // Moving by 0 from the current place (origin 1) changes nothing, but leaves the position
        // as the last result.
        file_seek(handle, 0, 1);
        return file_last_result();
    }
};

// A fixture whose DOS can be told to fail.
class ScriptedDosTest : public DosFilesTest {
protected:
    ScriptedDos* dos = nullptr;

    void SetUp() override {
        // The program is set up on the machine's own DOS first, so none of that work is counted or
        // uses up a scripted error.
        DosFilesTest::SetUp();
        // Rooted in the machine's directory, so files made with m.write_file are visible through
        // it.
        scripted = std::make_unique<ScriptedDos>(&platform::env(), false, m.root_dir());
        dos = scripted.get();
        previous = &platform::dos();
        platform::set_dos(dos);
    }
    // Must come before the members are destroyed, or the platform would still point at the
    // scripted DOS after it is gone.
    void TearDown() override { platform::set_dos(previous); }

private:
    std::unique_ptr<ScriptedDos> scripted;
    platform::Dos* previous = nullptr;
};

TEST_F(DosFilesTest, RetryCountFromTheEnvironment) {
    // Absent, empty, zero, unreadable and out-of-range values give 5: "2x" fails for its trailing
    // letter and 40000 is above 32767. A leading blank is accepted, and negative counts are kept
    // as they are.
    const struct { const char* value; int16_t tries; } cases[] = {
        {nullptr, 5}, {"", 5},   {"0", 5},        {"abc", 5},    {"2", 2},     {"-1", -1},
        {" 3", 3},    {"2x", 5}, {"40000", 5},    {"-32768", -32768}, {"32767", 32767},
    };
    for (auto& c : cases) {
        if (c.value)
            m.set_env("RETRY_COUNT", c.value);
        else
            m.unset_env("RETRY_COUNT");
        reset_file_layer();
        init_file_layer();
        EXPECT_EQ(file_layer().retry_count, c.tries) << (c.value ? c.value : "(absent)");
    }
}

TEST_F(DosFilesTest, MissingFileFailsAtOnceWithoutReport) {
    uint64_t t0 = m.now_ms();
    EXPECT_EQ(file_open("C:\\NOFILE.TXT", 0), -1);
    EXPECT_TRUE(reports().empty());
    // Not even one pause: the virtual clock has not moved.
    EXPECT_EQ(m.now_ms(), t0);
}

TEST_F(DosFilesTest, MissingDirectoryGivesOneReportAndOnePause) {
    uint64_t t0 = m.now_ms();
    EXPECT_EQ(file_open("C:\\NODIR\\X.TXT", 0), -1);
    EXPECT_EQ(reports(), std::vector<std::string>{" DOS error [DIR NOT FOUND] on file [C:\\NODIR\\X.TXT] during [OPEN]"});
    // One pause of 3000 ms. The 200 ms of slack covers the coarse steps of the tick count, about
    // 55 ms each.
    EXPECT_GE(m.now_ms() - t0, 3000u);
    EXPECT_LT(m.now_ms() - t0, 3200u);
    // DOS error 3, path not found, stays readable after the report and the pause.
    EXPECT_EQ(file_layer().last_file_error, 3);
}

TEST_F(DosFilesTest, RefusedOpenIsRetriedWithAReportAndPauseEachTime) {
    m.make_dir("C:\\PCB");
    m.write_file("C:\\PCB\\USERS", "x");
    ASSERT_EQ(::chmod(m.host_path("C:\\PCB\\USERS").c_str(), 0444), 0);  // to be written: access denied
    for (int16_t tries : {5, 2}) {
        // init_file_layer reads the variable again, so the new count holds from the next open.
        m.set_env("RETRY_COUNT", std::to_string(tries));
        init_file_layer();
        init_local_screen();
        // Reports of the round before would otherwise still be on the screen and be counted again.
        console_clear();
        uint64_t t0 = m.now_ms();
        EXPECT_EQ(file_open("C:\\PCB\\USERS", 2), -1);
        std::vector<std::string> lines = reports();
        ASSERT_EQ(lines.size(), size_t(tries));
        for (auto& line : lines) EXPECT_EQ(line, " DOS error [ACCESS DENIED] on file [C:\\PCB\\USERS] during [OPEN]");
        // The last try is followed by a pause too: five tries take 15000 to 16000 ms, two take
        // 6000 to 6400.
        EXPECT_GE(m.now_ms() - t0, 3000u * tries);
        EXPECT_LT(m.now_ms() - t0, 3200u * tries);
    }
}

// What waiting cannot change is not tried again: a name that is no
// ordinary file counts as no file at all, and any failure once nobody
// waits for the door's files (the caller gone, or the board's hang-up
// signal) is reported once, without its pause.
TEST_F(DosFilesTest, WhatWaitingCannotChangeIsReportedOnceWithoutRetries) {
    m.make_dir("C:\\PCB");
    // Made directly on the host, so its directory has to exist first.
    ASSERT_EQ(::mkfifo(m.host_path("C:\\PCB\\PCBOARD.SYS").c_str(), 0600), 0);
    m.write_file("C:\\PCB\\USERS", "x");
    ASSERT_EQ(::chmod(m.host_path("C:\\PCB\\USERS").c_str(), 0444), 0);
    struct Case {
        const char* what;
        const char* name;
        // Null means that no report line is expected.
        const char* report;
        void (*arrange)(platform::sim::Machine&);
        uint64_t pause_ms;
    };
    const Case cases[] = {
        {"a FIFO", "C:\\PCB\\PCBOARD.SYS", nullptr, [](platform::sim::Machine&) {}, 0},
        {"the caller gone", "C:\\PCB\\USERS", " DOS error [ACCESS DENIED] on file [C:\\PCB\\USERS] during [OPEN]",
         [](platform::sim::Machine&) { file_layer().caller_gone = true; }, 0},
        {"the board's signal", "C:\\PCB\\USERS", " DOS error [ACCESS DENIED] on file [C:\\PCB\\USERS] during [OPEN]",
         [](platform::sim::Machine& machine) { machine.signal_hang_up(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the layer back to its start, so caller_gone set by one case does not reach the
        // next. arrange has to come after this.
        reset_file_layer();
        init_file_layer();
        init_local_screen();
        console_clear();
        c.arrange(m);
        uint64_t t0 = m.now_ms();
        EXPECT_EQ(file_open(c.name, 2), -1);
        EXPECT_EQ(reports(), c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
        EXPECT_GE(m.now_ms() - t0, c.pause_ms);
        // Less than 200 ms leaves no room for a single pause of 3000 ms.
        EXPECT_LT(m.now_ms() - t0, c.pause_ms + 200);
    }
}

TEST_F(ScriptedDosTest, NoTriesAllowedFailsWithoutCallingDos) {
    m.write_file("C:\\DATA.TXT", "abc");
    // Opened while tries are still allowed, so the read below has a good handle and its failure
    // can come only from the retry count.
    int16_t h = file_open("C:\\DATA.TXT", 0);
    ASSERT_GE(h, 0);
    m.set_env("RETRY_COUNT", "-1");
    init_file_layer();
    // The open above has already called DOS, so the check is that the count stays the same, not
    // that it is 0.
    int calls = dos->calls;
    char buf[4];
    EXPECT_EQ(file_open("C:\\DATA.TXT", 0), -1);
    EXPECT_EQ(file_read(h, buf, 3), -1);
    EXPECT_EQ(dos->calls, calls);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ScriptedDosTest, SharingViolationRetriedUntilTheOpenSucceeds) {
    m.write_file("C:\\PCB\\NODE.DAT", "x");
    // Two refusals and then the real open: three calls, two reports and two pauses of 3000 ms.
    dos->open_errors = {32, 32};
    uint64_t t0 = m.now_ms();
    EXPECT_GE(file_open("C:\\PCB\\NODE.DAT", 2), 5);
    EXPECT_EQ(dos->opens, 3);
    EXPECT_EQ(reports().size(), 2u);
    // Code 32 is reported as its number, unlike the errors above that are given in words.
    EXPECT_EQ(reports()[0], " DOS error [32] on file [C:\\PCB\\NODE.DAT] during [OPEN]");
    EXPECT_GE(m.now_ms() - t0, 6000u);
}

TEST_F(ScriptedDosTest, BlankNamesNeverReachDosAndTrailingBlanksAreTrimmed) {
    EXPECT_EQ(file_open("   ", 0), -1);
    EXPECT_EQ(file_create(""), -1);
    EXPECT_FALSE(file_exists(" \t "));
    file_delete("  ");
    // Four calls with blank names, and DOS has seen none of them. Tabs count as blanks too.
    EXPECT_EQ(dos->calls, 0);
    EXPECT_TRUE(reports().empty());

    m.write_file("C:\\DATA.TXT", "abc");
    int16_t h = file_open("C:\\DATA.TXT  \t", 0);
    // The handle is used as an index into handle_names below, so its range is checked first.
    ASSERT_GE(h, 2);
    ASSERT_LE(h, 10);
    EXPECT_EQ(file_layer().current_file_name, "C:\\DATA.TXT");
    EXPECT_EQ(file_layer().handle_names[h], "C:\\DATA.TXT");
    EXPECT_TRUE(file_exists("C:\\DATA.TXT "));
    EXPECT_TRUE(file_exists("C:\\"));  // directories count as entries
    file_close(h);
}

TEST_F(ScriptedDosTest, HandlesRememberTheirNames) {
    int16_t first = file_create("C:\\F0.TXT");
    int16_t second = file_create("C:\\F1.TXT");
    ASSERT_GE(first, 2);
    ASSERT_LE(second, 10);
    // Any call that takes a name replaces current_file_name, but the names kept for the open
    // handles must stay.
    file_exists("C:\\OTHER");
    EXPECT_EQ(file_layer().handle_names[first], "C:\\F0.TXT");
    EXPECT_EQ(file_layer().handle_names[second], "C:\\F1.TXT");
    EXPECT_EQ(file_layer().current_file_name, "C:\\OTHER");
}

TEST_F(ScriptedDosTest, ReadRetriesOnlyALockedRegion) {
    m.write_file("C:\\DATA.TXT", "abcdef");
    // The codes to script, the result of file_read, the report lines and the DOS reads made. In
    // the second row two failures and one good read make three reads, two reports and 6 bytes.
    const struct { std::deque<uint16_t> errors; int32_t result; size_t report_lines; int reads; } cases[] = {
        {{5, 5, 5, 5, 5}, -1, 5, 5},  // locked for all five tries
        {{5, 5}, 6, 2, 3},            // the lock goes away
        {{6}, -1, 1, 1},              // any other error: one report, no retry
        {{}, 6, 0, 1},
    };
    for (auto& c : cases) {
        init_local_screen();
        console_clear();
        int16_t h = file_open("C:\\DATA.TXT", 0);
        ASSERT_GE(h, 0);
        dos->reads = 0;
        // A copy is used up here. Each row's codes are all spent by its own read, so none is left
        // for the next row.
        dos->read_errors = c.errors;
        char buf[16];
        EXPECT_EQ(file_read(h, buf, sizeof buf), c.result);
        EXPECT_EQ(reports().size(), c.report_lines);
        EXPECT_EQ(dos->reads, c.reads);
        file_close(h);
    }
}

TEST_F(ScriptedDosTest, ReportsIntoTheDebugLogDoNotCutRetriesShort) {
    // The debug log is a file of the same layer: when a report fills its
    // buffer, the write must not change the failed read's error code.
    m.write_file("C:\\DATA.TXT", "abcdef");
    TextFile log;
    assign_text_file(log, "C:\\DEBUG.LOG");
    ASSERT_EQ(text_rewrite(log), 0);
    // From here on reports go to the log instead of the screen, through the same layer as the read
    // that is failing.
    error_state().report_target = &log;
    int16_t h = file_open("C:\\DATA.TXT", 0);
    dos->read_errors = {5, 5, 5, 5, 5};
    char buf[8];
    EXPECT_EQ(file_read(h, buf, sizeof buf), -1);
    EXPECT_EQ(dos->reads, 5);
    // Still the read's own code after five reports, and that code is what decides whether to try
    // again.
    EXPECT_EQ(file_layer().last_file_error, 5);
    // Taken back before the log is closed, because the log is a local variable and later reports
    // must not reach it.
    error_state().report_target = nullptr;
    // Closing writes out what is still in the buffer; without it the end of the five lines, 320
    // bytes in all, could be missing from the file.
    text_close(log);
    std::string logged = m.read_file("C:\\DEBUG.LOG");
    std::string line = " DOS error [ACCESS DENIED] on file [C:\\DATA.TXT] during [READ]\r\n";
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += line;
    EXPECT_EQ(logged, expected);
}

TEST_F(ScriptedDosTest, LockResults) {
    m.write_file("C:\\NODES.DAT", std::string(64, '\0'));
    int16_t h = file_open("C:\\NODES.DAT", 2);
    ASSERT_GE(h, 0);
    // 5, 32 and 33 mean that someone else holds the range, an ordinary answer that is refused
    // without a report. Code 6 is a real failure and is reported.
    const struct { uint16_t error; bool locked; bool reported; } cases[] = {
        {1, true, false},   // no sharing support: locking is not needed
        {5, false, false},  {32, false, false}, {33, false, false},
        {6, false, true},
    };
    for (auto& c : cases) {
        init_local_screen();
        console_clear();
        dos->lock_errors = {c.error};
        EXPECT_EQ(file_lock(h, 4, 1), c.locked) << c.error;
        EXPECT_EQ(reports().size(), c.reported ? 1u : 0u) << c.error;
    }
    EXPECT_EQ(reports(), std::vector<std::string>{" DOS error [6] on file [C:\\NODES.DAT] during [LOCK]"});

    for (uint16_t error : {1, 5, 32, 33}) {
        dos->lock_errors = {error};
        file_unlock(h, 4, 1);
    }
    init_local_screen();
    console_clear();
    EXPECT_TRUE(reports().empty());
    // Unlocking fails through the same queue, and its report names the operation UNLCK.
    dos->lock_errors = {6};
    file_unlock(h, 4, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{" DOS error [6] on file [C:\\NODES.DAT] during [UNLCK]"});
    file_close(h);
}

TEST_F(DosFilesTest, RangeHeldByAnotherProgramIsRefusedWithoutReport) {
    m.write_file("C:\\NODES.DAT", std::string(64, '\0'));
    int other = ::open(m.host_path("C:\\NODES.DAT").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 10;
    // This kind of lock belongs to the open file, not to the process. A plain fcntl lock would not
    // stand in the way of the door's handle, since both are opened by this one process.
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &fl), 0);

    int16_t h = file_open("C:\\NODES.DAT", 2);
    ASSERT_GE(h, 0);
    uint64_t t0 = m.now_ms();
    // Byte 3 lies in the held range 0 to 9, while 20 to 24 in the next call lies outside it.
    EXPECT_FALSE(file_lock(h, 3, 1));
    EXPECT_TRUE(file_lock(h, 20, 5));
    file_unlock(h, 20, 5);
    EXPECT_TRUE(reports().empty());
    // A refused lock is not tried again by the layer, so no time has passed.
    EXPECT_EQ(m.now_ms(), t0);

    ::close(other);
    // Closing the other program's handle dropped its lock, so the same byte can now be locked.
    EXPECT_TRUE(file_lock(h, 3, 1));
    file_unlock(h, 3, 1);
    file_close(h);
}

TEST_F(DosFilesTest, SeekAppendLandsOnTheEndOfFileMark) {
    // With a mark the position is that of the mark, so the next write replaces it; without one it
    // is the end of the file. The fourth file is 256 bytes long with marks at 130 and 200, and the
    // first of them counts.
    const struct { std::string content; uint32_t position; } cases[] = {
        {std::string(299, 'a') + "\x1a", 299},
        {std::string(300, 'a'), 300},
        {"", 0},
        {std::string(130, 'a') + "\x1a" + std::string(69, 'b') + "\x1a" + std::string(55, 'c'), 130},
        {std::string(127, 'a') + "\x1a", 127},
        {std::string(128, 'a') + "\x1a", 128},
        {std::string(256, 'a'), 256},
    };
    for (auto& c : cases) {
        m.write_file("C:\\LOG.TXT", c.content);
        int16_t h = file_open("C:\\LOG.TXT", 2);
        ASSERT_GE(h, 0);
        file_seek_append(h);
        EXPECT_EQ(position(h), c.position) << c.content.size();
        file_close(h);
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(DosFilesTest, WritesSeeksAndTheirReports) {
    int16_t h = file_create("C:\\REC.DAT");
    ASSERT_GE(h, 0);
    file_write(h, "0123456789", 10);
    EXPECT_FALSE(file_layer().short_write);
    EXPECT_EQ(file_last_result(), 10u);
    // 40000 * 400 is 16000000, far more than 16 bits can hold.
    file_seek_record(h, 40000, 400, 0);  // the full 32-bit product
    EXPECT_EQ(file_last_result(), 16000000u);
    // Three back from the end (origin 2) gives 10 - 3 = 7, which also shows that the seek far past
    // the end did not make the file longer.
    file_seek(h, -3, 2);
    EXPECT_EQ(file_last_result(), 7u);
    file_close(h);
    EXPECT_TRUE(reports().empty());

    h = file_open("C:\\REC.DAT", 0);
    file_write(h, "x", 1);  // opened for reading only
    EXPECT_TRUE(file_layer().short_write);
    // A failed write leaves 0xFFFF in the low half of the result; the mask leaves the high half
    // unchecked.
    EXPECT_EQ(file_last_result() & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(reports(), std::vector<std::string>{" DOS error [ACCESS DENIED] on file [C:\\REC.DAT] during [WRITE]"});
    file_close(h);
    EXPECT_EQ(m.read_file("C:\\REC.DAT"), "0123456789");
}

TEST_F(DosFilesTest, PauseWaitsOnTheTickCountWithoutSpinning) {
    // Noon keeps this pause well away from midnight, where the tick count starts again.
    m.set_date_time(1994, 6, 15, 12, 0, 0, 0);
    uint64_t t0 = m.now_ms(), r0 = m.releases();
    pause_ms(3000);
    EXPECT_GE(m.now_ms() - t0, 2990u);
    EXPECT_LT(m.now_ms() - t0, 3120u);
    // Going one tick at a time would take about 55 releases, so at most five shows that the pause
    // hands the clock a deadline.
    EXPECT_LE(m.releases() - r0, 5u);

    // The count going back to zero at midnight ends the pause.
    m.set_date_time(1994, 6, 15, 23, 59, 59, 0);
    t0 = m.now_ms();
    pause_ms(3000);
    // Midnight is 1000 ms away and ends the wait there, with the other 2000 ms dropped.
    EXPECT_GE(m.now_ms() - t0, 900u);
    EXPECT_LT(m.now_ms() - t0, 1200u);
}

}  // namespace
