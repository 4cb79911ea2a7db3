// The sim machine: its virtual clock and events, the exit chain of its
// process, and what it records for tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/sim.h"

using platform::ExitProc;
using platform::sim::Exited;
using platform::sim::Machine;
using platform::sim::Stuck;

namespace {

// Formats the date and time that platform::clock() gives at the moment of the call, so it follows
// the machine made last. The digit after the slash is the weekday counted from Sunday as 0:
// 1995-01-01, a Sunday, gives "/0".
std::string stamp() {
    platform::DosDate d = platform::clock().date();
    platform::DosTime t = platform::clock().time();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d/%d %02d:%02d:%02d.%02d", d.year, d.month, d.day, d.weekday, t.hour,
                  t.minute, t.second, t.hundredths);
    return buf;
}

}  // namespace

TEST(SimClock, StartsAtItsDateAndRollsOverMidnightMonthsAndYears) {
    Machine m;
    EXPECT_EQ(stamp(), "1994-06-15/3 10:00:00.00");
    // Ten hours of a day of 1573040 ticks: 36000 * 1573040 / 86400 is 655433.3, cut to 655433. The
    // product is above 56 thousand million, so it needs 64 bits before the division.
    EXPECT_EQ(platform::clock().bios_ticks(), uint32_t(uint64_t(10) * 3600 * 1573040 / 86400));

    // A start in date and time down to hundredths, the milliseconds to advance, and the stamp
    // expected afterwards.
    struct Case { int y, mo, d, h, mi, s, cs; uint32_t advance; const char* want; };
    // The rows cross a day, a month and a year, then the end of February: 1996 and 2000 have a
    // 29th, 1995 has not. The last row shows that milliseconds are cut to hundredths, 123 giving
    // .12.
    const Case cases[] = {
        {1994, 6, 15, 23, 59, 59, 99, 10, "1994-06-16/4 00:00:00.00"},
        {1994, 6, 30, 23, 59, 59, 0, 1500, "1994-07-01/5 00:00:00.50"},
        {1994, 12, 31, 23, 0, 0, 0, 3600000, "1995-01-01/0 00:00:00.00"},
        {1996, 2, 28, 23, 59, 59, 0, 1000, "1996-02-29/4 00:00:00.00"},
        {2000, 2, 28, 12, 0, 0, 0, 86400000, "2000-02-29/2 12:00:00.00"},
        {1995, 2, 28, 12, 0, 0, 0, 86400000, "1995-03-01/3 12:00:00.00"},
        {1994, 6, 15, 10, 0, 0, 0, 123, "1994-06-15/3 10:00:00.12"},
    };
    for (const Case& c : cases) {
        m.set_date_time(c.y, c.mo, c.d, c.h, c.mi, c.s, c.cs);
        m.advance(c.advance);
        EXPECT_EQ(stamp(), c.want) << c.y << "-" << c.mo << "-" << c.d << " +" << c.advance;
    }
    m.set_date_time(1994, 6, 15, 23, 59, 59, 99);
    // At 23:59:59.99 the quotient is 1573039.8, so the count stands at 1573039, the last tick of
    // the day. Ten more milliseconds reach midnight, where both the ticks and ms_since_midnight
    // start again from 0.
    EXPECT_EQ(platform::clock().bios_ticks(), uint32_t(uint64_t(86399990) * 1573040 / 86400000));
    m.advance(10);
    EXPECT_EQ(platform::clock().bios_ticks(), 0u);
    EXPECT_EQ(m.ms_since_midnight(), 0u);
}

TEST(SimClock, ReleaseGoesToTheEarliestDeadlineOrEventElseOneIdleStep) {
    Machine m;
    platform::Clock& c = platform::clock();
    uint64_t t0 = m.now_ms();

    c.release_time_slice();  // nothing handed
    EXPECT_EQ(m.now_ms() - t0, 55u);
    // The idle step replaces the 55 ms used so far for a release without a deadline: 55 + 200 =
    // 255.
    m.set_idle_step(200);
    c.release_time_slice();
    EXPECT_EQ(m.now_ms() - t0, 255u);

    c.wake_after(500);
    c.wake_after(300);
    c.wake_after(900);
    // Deadlines count from the moment they are handed in, so the earliest is 255 + 300 = 555. The
    // one release drops the later two as well, which is why the next is an idle step of 200 to
    // 755.
    c.release_time_slice();
    EXPECT_EQ(m.now_ms() - t0, 555u);  // the earliest of the three
    c.release_time_slice();            // the deadline was forgotten
    EXPECT_EQ(m.now_ms() - t0, 755u);

    // An event comes before the deadline and ends the release there.
    int keys_seen = 0;
    // Events are also set relative to now: 755 + 40 = 795, well before the deadline at 1755. The
    // key pushed here is still waiting after the release.
    m.at(40, [&] { m.push_key('A'); ++keys_seen; });
    c.wake_after(1000);
    c.release_time_slice();
    EXPECT_EQ(m.now_ms() - t0, 795u);
    EXPECT_EQ(keys_seen, 1);
    EXPECT_EQ(m.keys_left(), 1u);

    // A deadline of "now" still moves time on.
    c.wake_after(0);
    c.release_time_slice();
    // A zero wait costs one millisecond, so a loop that keeps asking for "now" cannot hold the
    // virtual clock still.
    EXPECT_EQ(m.now_ms() - t0, 796u);
    EXPECT_EQ(m.releases(), 6u);
}

TEST(SimClock, EventsRunInOrderAsTimeReachesThem) {
    Machine m;
    std::vector<std::string> order;
    m.at(300, [&] { order.push_back("c@" + std::to_string(m.now_ms())); });
    // An event sees the clock at its own time, not at the end of the advance: this one records 100
    // although advance(299) is under way. The event it adds falls due at 150, inside the same
    // advance, and runs there too.
    m.at(100, [&] {
        order.push_back("a@" + std::to_string(m.now_ms()));
        m.at(50, [&] { order.push_back("b@" + std::to_string(m.now_ms())); });  // scheduled from an event
    });
    m.at(300, [&] { order.push_back("d@" + std::to_string(m.now_ms())); });  // same time: in the order given
    m.advance(299);
    EXPECT_EQ(order, (std::vector<std::string>{"a@100", "b@150"}));
    m.advance(1);
    EXPECT_EQ(order, (std::vector<std::string>{"a@100", "b@150", "c@300", "d@300"}));
    EXPECT_EQ(m.now_ms(), 300u);
}

TEST(SimClock, AWaitPastTheTimeLimitIsStuck) {
    Machine m;
    platform::Clock& c = platform::clock();
    // Waiting up to the limit is allowed and passing it throws: 999 is fine, but 2 more would make
    // 1001.
    m.set_time_limit_ms(1000);
    c.wake_after(999);
    c.release_time_slice();
    EXPECT_EQ(m.now_ms(), 999u);
    c.wake_after(2);
    EXPECT_THROW(c.release_time_slice(), Stuck);

    // The default limit is two days of waiting.
    Machine n;
    uint64_t releases = 0;
    try {
        for (;;) {
            platform::clock().wake_after(60000);
            platform::clock().release_time_slice();
            ++releases;
        }
    } catch (const Stuck& s) {
        EXPECT_FALSE(s.what.empty());
    }
    // Two days are 48 * 60 waits of one minute. The wait that lands on the end of the second day
    // still succeeds, and the one after it throws.
    EXPECT_EQ(releases, 48u * 60);
}

namespace {

// Exit procedures are plain functions and cannot capture a test's locals, so they log here. The
// test clears it before it starts the chain.
std::vector<std::string> trail;

void outer_proc() {
    trail.push_back("outer code=" + std::to_string(platform::process().exit_code()));
}
// Runs second, with the run error's code 200 and address still in place. It must install
// outer_proc before it halts, because halt goes on with whatever procedure is installed then.
void inner_proc() {
    trail.push_back("inner code=" + std::to_string(platform::process().exit_code()) +
                    (platform::process().has_error_address() ? " addr" : ""));
    platform::process().set_exit_proc(outer_proc);  // restores the one it saved
    platform::process().halt(7);  // an exit procedure that halts: the rest of the chain still runs
}
void chained_proc() {
    trail.push_back("chained");
    platform::process().set_exit_proc(inner_proc);  // restores the one it saved
}

}  // namespace

TEST(SimProcess, HaltRunsTheChainHeadFirstAndANestedHaltGoesOn) {
    Machine m;
    platform::Process& p = platform::process();
    trail.clear();
    // Each procedure puts back the one it saved when it was installed:
    // chained_proc -> inner_proc -> (halt 7) -> outer_proc.
    p.set_exit_proc(chained_proc);
    EXPECT_EQ(p.exit_proc(), ExitProc(chained_proc));
    try {
        // Ending the program is an exception in the sim, thrown after the chain has run, so
        // control must not reach the next line.
        p.run_error(200, 0x12345678);
        ADD_FAILURE() << "run_error returned";
    } catch (const Exited& e) {
        // The nested halt replaces the 200 of the run error, and outer_proc has already seen the
        // 7.
        EXPECT_EQ(e.code, 7);
    }
    EXPECT_EQ(trail, (std::vector<std::string>{"chained", "inner code=200 addr", "outer code=7"}));
    // A procedure is taken off the chain before it runs. outer_proc installs nothing, so the chain
    // ends with it.
    EXPECT_EQ(p.exit_proc(), nullptr);
    EXPECT_FALSE(p.has_error_address());  // the nested halt was an ordinary end
}

TEST(SimProcess, RunErrorSetsTheAddressBeforeTheChainRuns) {
    Machine m;
    platform::Process& p = platform::process();
    // Static, because the lambda below must convert to a plain function pointer and so can have no
    // captures.
    static uint32_t seen_address;
    static bool seen_error;
    p.set_exit_proc([] {
        seen_error = platform::process().has_error_address();
        seen_address = platform::process().error_address();
        // Clearing the address leaves the exit code alone: the program still ends with 204.
        platform::process().clear_error_address();
    });
    try {
        p.run_error(204, 0x00AB0012);
    } catch (const Exited& e) {
        EXPECT_EQ(e.code, 204);
    }
    EXPECT_TRUE(seen_error);
    EXPECT_EQ(seen_address, 0x00AB0012u);
    EXPECT_FALSE(p.has_error_address());
    try {
        p.halt(0);
    } catch (const Exited& e) {
        EXPECT_EQ(e.code, 0);
    }
}

TEST(SimMachine, RecordsArgumentsCommandsPrinterAndHangUp) {
    Machine m;
    platform::Process& p = platform::process();
    m.set_args({"DOOR.CNF", "C:\\PCB", "LOCAL"});
    // Arguments count from 1. Number 0 and numbers past the last give an empty string, and the
    // program's own path comes from program_path.
    EXPECT_EQ(p.arg_count(), 3);
    EXPECT_EQ(p.arg(1), "DOOR.CNF");
    EXPECT_EQ(p.arg(3), "LOCAL");
    EXPECT_EQ(p.arg(0), "");
    EXPECT_EQ(p.arg(4), "");
    EXPECT_EQ(p.program_path(), "C:\\DOOR\\DRAWPICK.EXE");

    m.set_command_result(3);
    EXPECT_EQ(p.run_command_processor("C:\\COMMAND.COM", "/e:1000 /c DIR"), 3);
    EXPECT_EQ(p.run_command_processor("", ""), 3);
    // Each run is logged as program, bar, arguments, so the call with two empty strings leaves a
    // lone bar.
    EXPECT_EQ(m.commands_run(), (std::vector<std::string>{"C:\\COMMAND.COM|/e:1000 /c DIR", "|"}));

    EXPECT_FALSE(p.hang_up_signalled());
    m.signal_hang_up();
    EXPECT_TRUE(p.hang_up_signalled());

    platform::Printer& lpt = platform::printer();
    EXPECT_EQ(lpt.print_char(0, 'H'), 0x90);
    EXPECT_EQ(lpt.print_char(0, 'i'), 0x90);
    EXPECT_EQ(lpt.print_char(1, '!'), 0x90);
    // The timeout belongs to one printer. While it lasts, bit 0 of the status is set and the
    // character is lost: the 'X' is missing from "Hi" and from the later "Hi.".
    m.set_printer_timeout(0, true);
    EXPECT_EQ(lpt.print_char(0, 'X') & 0x01, 0x01);
    EXPECT_EQ(m.printed(0), "Hi");
    EXPECT_EQ(m.printed(1), "!");
    m.set_printer_timeout(0, false);
    EXPECT_EQ(lpt.print_char(0, '.'), 0x90);
    EXPECT_EQ(m.printed(0), "Hi.");
}

// A variable watched once a line follows every change, and a machine made
// after another (its table perhaps where the old one stood) is looked at
// afresh: what the old table held is not the new one's value.
TEST(SimMachine, AWatchedVariableFollowsChangesAndANewMachine) {
    // Thread-local and built once, so it outlives the inner machine and carries what it last saw
    // into the next one.
    thread_local platform::WatchedVariable nocd("NOCD");
    {
        Machine m;
        EXPECT_FALSE(nocd.get().has_value());
        m.set_env("NOCD", "1");
        EXPECT_EQ(nocd.get(), "1");
        m.unset_env("NOCD");
        EXPECT_FALSE(nocd.get().has_value());
        m.set_env("NOCD", "22");
        EXPECT_EQ(nocd.get(), "22");
    }
    // The same steps on a new machine.
    Machine m;
    // Three changes, as many as the first machine had, so a count of changes alone could not tell
    // the two tables apart.
    m.set_env("NOCD", "1");
    m.unset_env("NOCD");
    m.set_env("NOCD", "4");
    EXPECT_EQ(nocd.get(), "4");
}

TEST(SimMachine, EnvironmentFilesAndScreenHelpers) {
    Machine m;
    platform::Environment& env = platform::env();
    // DOSDRIVE_C ties drive C: to the machine's own directory on the host, under which host_path
    // places DOS names.
    EXPECT_EQ(env.get("DOSDRIVE_C"), m.root_dir());
    EXPECT_FALSE(env.get("PCB").has_value());
    m.set_env("PCB", "/BIO");
    EXPECT_EQ(env.get("PCB"), "/BIO");
    env.set("PCB", "");
    EXPECT_EQ(env.get("PCB"), "");  // set but empty is not unset
    m.unset_env("PCB");
    EXPECT_FALSE(env.get("PCB").has_value());

    m.write_file("C:\\PCB\\MAIN\\PCBOARD.SYS", "abc");  // directories on the way are made
    EXPECT_TRUE(m.file_exists("c:\\pcb\\main\\pcboard.sys"));
    EXPECT_EQ(m.read_file("C:\\PCB\\MAIN\\PCBOARD.SYS"), "abc");
    EXPECT_EQ(m.host_path("C:\\PCB\\MAIN\\PCBOARD.SYS"), m.root_dir() + "/PCB/MAIN/PCBOARD.SYS");
    m.set_current_directory("C:\\DOOR");
    EXPECT_EQ(platform::dos().current_directory(), "C:\\DOOR");
    m.write_file("DRAWPICK.CNF", "x");  // relative to the current directory
    EXPECT_TRUE(m.file_exists("C:\\DOOR\\DRAWPICK.CNF"));

    // The bell is counted and takes no cell: the row holds five letters and 75 blanks.
    platform::console().write("Hello\a");
    m.push_keys("ab");
    // An extended key is read as two values, 0 and then its code, so "ab" and this key make four.
    m.push_extended(0x3B);
    EXPECT_EQ(m.keys_left(), 4u);
    EXPECT_EQ(m.screen_row(1), "Hello" + std::string(75, ' '));
    EXPECT_EQ(m.screen_cell(1, 1).ch, 'H');
    EXPECT_EQ(m.bells(), 1);
    EXPECT_EQ(platform::console().read_key(), 'a');
    EXPECT_EQ(platform::console().read_key(), 'b');
    EXPECT_EQ(platform::console().read_key(), 0);
    EXPECT_EQ(platform::console().read_key(), 0x3B);
    m.set_rows(50);
    EXPECT_EQ(platform::console().rows(), 50);
}

TEST(SimMachine, PutsThePreviousServicesBackAndRemovesItsDirectory) {
    Machine outer;
    // Kept by address, so the test can tell the outer clock itself from another one that shows the
    // same time.
    platform::Clock* outer_clock = &platform::clock();
    std::string inner_root;
    {
        Machine inner;
        inner_root = inner.root_dir();
        EXPECT_NE(&platform::clock(), outer_clock);
        inner.write_file("C:\\X\\Y.TXT", "y");
        ASSERT_FALSE(platform::dos().open("C:\\X\\Y.TXT", 0).carry);  // left open on purpose
    }
    EXPECT_EQ(&platform::clock(), outer_clock);
    EXPECT_EQ(platform::env().get("DOSDRIVE_C"), outer.root_dir());
    struct stat st;
    // The inner directory is gone even though a file in it was still open when its machine ended.
    EXPECT_NE(::stat(inner_root.c_str(), &st), 0);
}
