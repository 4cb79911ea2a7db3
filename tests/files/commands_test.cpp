// File copy and move and running a command with the line released.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "board/records.h"
#include "door/startup.h"
#include "files/commands.h"
#include "game/game.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/short_str.h"
#include "runtime/utilities.h"

namespace {

// Drives copy_file, move_file and run_command on a simulated PC and judges them by the files left
// behind, the caller log and the commands the machine recorded. Each test starts with a machine of
// its own; the setup resets the program state before it starts the layers that work on it, then
// points the caller log at a file in C:\PCB. Complaints are looked for in that log, so an empty
// log stands for a run without one.
class CommandsTest : public ::testing::Test {
protected:
    platform::sim::Machine m;

    void SetUp() override {
        reset_program_state();
        init_local_screen();
        init_file_layer();
        init_debug_switch();
        m.make_dir("C:\\PCB");
        savestr(board().config.caller_log, "C:\\PCB\\CALLER.LOG");
    }
    // Some bytes of every value, n of them.
    static std::string pattern(std::size_t n) {
        std::string s;
        // The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, byte 256 is
        // (1792 + 1) & 0xFF = 1. A buffer written twice or out of order therefore shows up in the
        // comparison.
        for (std::size_t i = 0; i < n; ++i) s += char((i * 7 + i / 251) & 0xFF);
        return s;
    }
    std::string caller_log() { return m.read_file("C:\\PCB\\CALLER.LOG"); }
};

TEST_F(CommandsTest, CopyTakesEveryByteWhateverTheBufferSize) {
    // 3072 bytes of conventional memory leave a 1024-byte copy buffer.
    m.set_pool_bytes(3072);
    // With a 1024-byte buffer these are no data, part of a buffer, exactly one, exactly three, and
    // two with 952 bytes over.
    for (std::size_t size : {std::size_t(0), std::size_t(100), std::size_t(1024), std::size_t(3072), std::size_t(3000)}) {
        SCOPED_TRACE(size);
        std::string data = pattern(size);
        m.write_file("C:\\PCB\\SOURCE.DAT", data);
        // Longer than the empty source, so the first size also proves that the old bytes are cut
        // off.
        m.write_file("C:\\PCB\\TARGET.DAT", "old contents");
        copy_file("C:\\PCB\\SOURCE.DAT", "C:\\PCB\\TARGET.DAT");
        EXPECT_EQ(m.read_file("C:\\PCB\\TARGET.DAT"), data);
        EXPECT_EQ(m.read_file("C:\\PCB\\SOURCE.DAT"), data);
    }
    EXPECT_EQ(caller_log(), "");
}

TEST_F(CommandsTest, CopyOfAMissingSourceDoesNothing) {
    copy_file("C:\\PCB\\MISSING.DAT", "C:\\PCB\\TARGET.DAT");
    EXPECT_FALSE(m.file_exists("C:\\PCB\\TARGET.DAT"));
    EXPECT_EQ(caller_log(), "");
}

TEST_F(CommandsTest, CopyWithoutMemoryForItsBufferSaysSoAndLeavesTheTarget) {
    // The 3072-byte case leaves 1024 for the buffer, so 2048 leaves nothing.
    m.set_pool_bytes(2048);
    m.write_file("C:\\PCB\\SOURCE.DAT", "new");
    m.write_file("C:\\PCB\\TARGET.DAT", "old");
    copy_file("C:\\PCB\\SOURCE.DAT", "C:\\PCB\\TARGET.DAT");
    EXPECT_EQ(m.read_file("C:\\PCB\\TARGET.DAT"), "old");
    std::string log = caller_log();
    EXPECT_NE(log.find("      Can't allocate COPY_FILE buffer!"), std::string::npos) << log;
}

TEST_F(CommandsTest, MoveRenamesOrCopiesOverAnExistingTarget) {
    struct Case {
        const char* target_before;  // nullptr: no target yet
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {nullptr, "C:\\PCB\\EVENT.SYS", "C:\\PCB\\EVENT.BAT"},
        {"an older event", "C:\\PCB\\EVENT.SYS", "C:\\PCB\\EVENT.BAT"},
        {nullptr, "C:\\PCB\\EVENT.SYS", "D:\\EVENT.BAT"},
    };
    m.make_dir("C:\\DRIVED");
    // Drive D: gets a folder of its own, so the last case crosses drives, where a DOS rename
    // cannot do the move.
    m.set_env("DOSDRIVE_D", m.host_path("C:\\DRIVED"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        m.write_file(c.from, "echo nightly\r\n");
        if (c.target_before) m.write_file(c.to, c.target_before);
        EXPECT_EQ(move_file(c.from, c.to), 0);
        EXPECT_FALSE(m.file_exists(c.from));
        EXPECT_EQ(m.read_file(c.to), "echo nightly\r\n");
        // The cases share one machine; a target left here could spoil a later case that expects
        // none.
        platform::dos().remove(c.to);
    }
}

TEST_F(CommandsTest, MoveOfAnEmptyFileReportsTheTouchsReadError) {
    m.write_file("C:\\PCB\\EVENT.SYS", "");
    // A nonzero result does not prove that the source is still there: here the file has already
    // moved.
    EXPECT_NE(move_file("C:\\PCB\\EVENT.SYS", "C:\\PCB\\EVENT.BAT"), 0);
    EXPECT_TRUE(m.file_exists("C:\\PCB\\EVENT.BAT"));
    EXPECT_FALSE(m.file_exists("C:\\PCB\\EVENT.SYS"));
}

TEST_F(CommandsTest, MoveKeepsTheSourceWhenTheCopyCannotBeMade) {
    // The target name is a directory: the rename and the copy both fail.
    m.write_file("C:\\PCB\\EVENT.SYS", "echo nightly\r\n");
    m.make_dir("C:\\PCB\\EVENT.BAT");
    EXPECT_NE(move_file("C:\\PCB\\EVENT.SYS", "C:\\PCB\\EVENT.BAT"), 0);
    // The source may go only once its contents have reached the target.
    EXPECT_EQ(m.read_file("C:\\PCB\\EVENT.SYS"), "echo nightly\r\n");
}

TEST_F(CommandsTest, CommandLinesUpTo125CharactersRun) {
    m.set_env("COMSPEC", "C:\\COMMAND.COM");
    m.set_args({"NONE", "C:\\PCB"});
    init_startup();
    savestr(board().config.caller_log, "C:\\PCB\\CALLER.LOG");
    std::string fits(125 - 11, 'a');  // "/e:1000 /c " is 11 characters
    run_command(fits);
    ASSERT_EQ(m.commands_run().size(), 1u);
    EXPECT_EQ(m.commands_run()[0], "C:\\COMMAND.COM|/e:1000 /c " + fits);
    EXPECT_EQ(caller_log(), "");

    // 115 characters and the 11 of the switches make 126, one too many, so the count of commands
    // stays at 1.
    run_command(fits + "a");
    EXPECT_EQ(m.commands_run().size(), 1u);
    std::string log = caller_log();
    EXPECT_NE(log.find("      WARNING: COMMAND LINE TOO LONG!"), std::string::npos) << log;
    EXPECT_NE(log.find("      /e:1000 /c aaaa"), std::string::npos) << log;
    EXPECT_NE(log.find("      PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES."), std::string::npos) << log;
}

}  // namespace
