// The host machine's services: a wait that blocks instead of spinning and
// wakes on input, the signals and faults of the process (each tried in a
// child process, so that the test runner keeps its own), the command
// processor, the printer ports and the environment.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>
#include <thread>

#include "platform/host_services.h"
#include "platform/host_wait.h"
#include "platform/sim.h"

namespace {

using Clock = std::chrono::steady_clock;

// RUSAGE_THREAD counts the calling thread alone, so helper threads do not add to the figure. User
// and system time are summed: 1 s plus 250000 us gives 1250 ms.
double thread_cpu_ms() {
    struct rusage ru {};
    getrusage(RUSAGE_THREAD, &ru);
    return (double(ru.ru_utime.tv_sec) + double(ru.ru_stime.tv_sec)) * 1000.0 +
           (double(ru.ru_utime.tv_usec) + double(ru.ru_stime.tv_usec)) / 1000.0;
}

// The cast drops the fraction, so 99.9 ms reads as 99; lower bounds in the tests below therefore
// sit slightly under the nominal wait.
long elapsed_ms(Clock::time_point since) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

using test_support::ChildResult;
using test_support::in_child;

// Makes the host process current, so that report_proc can reach it through platform::process().
// The argument strings are static because they must stay valid after this returns. The tests call
// it inside a child, which leaves the runner's own signal handling alone.
platform::Process& install_process() {
    static char arg0[] = "drawpick";
    static char* argv[] = {arg0, nullptr};
    platform::Process* p = platform::host::host_process(1, argv);
    platform::set_process(p);
    return *p;
}

// Deep enough recursion to run off the end of the stack.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int __attribute__((noinline)) descend(int depth) {
    // Each call takes at least 4 KiB of stack, so an 8 MiB stack is gone within 2048 calls. The
    // volatile frame, read again after the inner call returns, keeps the compiler from turning the
    // recursion into a loop that uses no stack.
    volatile char frame[4096];
    frame[0] = char(depth);
    return descend(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

// The address and thread sanitizers own the fault signals and the allocator.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizer_owns_faults = true;
#else
// A constant rather than a conditional block around the tests: the fault tests are compiled in
// either case and skip themselves at run time.
constexpr bool sanitizer_owns_faults = false;
#endif

// A real division by zero, not caught by the undefined-behaviour checks.
__attribute__((noinline, no_sanitize("undefined"))) int divide(int a, int b) {
    // Volatile operands hide the zero from the compiler, so that a divide instruction really runs.
    // Being noinline matters too: the test of the reported address needs a routine with an address
    // of its own.
    volatile int x = a, y = b;
    return x / y;
}

// An exit procedure that tells the parent it ran, and what it saw.
void report_proc() {
    // Writes to stderr, which the parent gets back as ChildResult::errors. The wording is matched
    // exactly by the tests, and "failure" depends on the error address, not on the code: halt(99)
    // still counts as an ordinary end.
    platform::Process& p = platform::process();
    std::fprintf(stderr, "exit proc: code %d, %s\n", p.exit_code(), p.has_error_address() ? "failure" : "ordinary end");
}

}  // namespace

TEST(HostWait, WaitingWithDeadlinesCostsNoProcessorTime) {
    platform::Clock& c = *platform::host::host_clock();
    double cpu0 = thread_cpu_ms();
    auto t0 = Clock::now();
    int rounds = 0;
    while (elapsed_ms(t0) < 2000) {
        c.wake_after(250);
        c.release_time_slice();
        ++rounds;
    }
    double cpu = thread_cpu_ms() - cpu0;
    // Eight waits of 250 ms fill the 2000 ms; a ninth is allowed because a wait that ends a little
    // early can leave the loop just short of its limit. Polling would give far more rounds.
    EXPECT_LE(rounds, 9);  // each release really waited for its deadline
    EXPECT_LT(cpu, 10.0) << "ms of CPU for 2 s of waiting";

    // Without a deadline a release blocks for about a second at most.
    t0 = Clock::now();
    // The loop's last deadline was used up by its own release, so none is pending here.
    c.release_time_slice();
    long waited = elapsed_ms(t0);
    EXPECT_GE(waited, 900);
    EXPECT_LE(waited, 1300);
}

TEST(HostWait, TheEarliestDeadlineCountsAndIsForgottenAfterARelease) {
    platform::Clock& c = *platform::host::host_clock();
    auto t0 = Clock::now();
    // The shortest deadline is set between two longer ones, so neither "the first wins" nor "the
    // last wins" would pass: the wait must end after about 100 ms, not 5000 or 3000.
    c.wake_after(5000);
    c.wake_after(100);
    c.wake_after(3000);
    c.release_time_slice();
    long waited = elapsed_ms(t0);
    EXPECT_GE(waited, 99);
    EXPECT_LT(waited, 600);
    t0 = Clock::now();
    c.wake_after(50);
    c.release_time_slice();  // the 3000 ms deadline is gone
    EXPECT_LT(elapsed_ms(t0), 600);
}

namespace {
// A wake source for the tests: its address is handed over as the context pointer, so the object
// must outlive its registration. The counter tells how often the wait called back.
struct PipeSource {
    int fds[2] = {-1, -1};
    int handled = 0;
    static void on_ready(void* ctx) {
        auto* self = static_cast<PipeSource*>(ctx);
        char buf[16];
        // Reads until the pipe is empty. This relies on O_NONBLOCK: without it the last read would
        // block for ever instead of returning -1. Bytes left behind would keep the descriptor
        // readable, and the next wait would end at once.
        while (::read(self->fds[0], buf, sizeof buf) > 0) {
        }
        ++self->handled;
    }
};
}  // namespace

TEST(HostWait, InputOrAnotherThreadEndsTheWaitEarly) {
    platform::Clock& c = *platform::host::host_clock();
    PipeSource src;
    ASSERT_EQ(::pipe2(src.fds, O_NONBLOCK), 0);
    platform::host::add_wake_source(src.fds[0], PipeSource::on_ready, &src);

    // The byte arrives 100 ms into a wait of 5000 ms, so a wait between 90 and 2000 ms shows both
    // that the release blocked and that the input ended it.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ssize_t rc = ::write(src.fds[1], "k", 1);
        (void)rc;
    });
    auto t0 = Clock::now();
    c.wake_after(5000);
    c.release_time_slice();
    long waited = elapsed_ms(t0);
    writer.join();
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, 2000);
    EXPECT_EQ(src.handled, 1);

    // The same wait again, now ended by a call from another thread with nothing written to the
    // pipe; the handler's count must stay at 1.
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        platform::host::wake_main_thread();
    });
    t0 = Clock::now();
    c.wake_after(5000);
    c.release_time_slice();
    waited = elapsed_ms(t0);
    waker.join();
    EXPECT_LT(waited, 2000);
    EXPECT_EQ(src.handled, 1);  // only the source that had input ran

    // Once drained, the next wait blocks again.
    t0 = Clock::now();
    c.wake_after(150);
    c.release_time_slice();
    EXPECT_GE(elapsed_ms(t0), 140);

    // The source goes before its descriptors are closed and src leaves scope; otherwise the wait
    // would keep a dead descriptor and a dangling context pointer.
    platform::host::remove_wake_source(src.fds[0]);
    ::close(src.fds[0]);
    ::close(src.fds[1]);
}

TEST(HostProcess, FaultsBecomeRunTimeFailuresWithTheirCodes) {
    if (sanitizer_owns_faults) GTEST_SKIP() << "faults belong to the sanitizer";
    struct Case { const char* what; std::function<void()> fault; int code; };
    const Case cases[] = {
        {"division by zero", [] { std::fprintf(stderr, "%d", divide(10, 0)); }, 200},
        {"stack overflow", [] { descend(0); }, 202},
        {"allocation failure", [] { volatile size_t huge = SIZE_MAX / 2; std::fprintf(stderr, "%p", ::operator new(huge)); }, 203},
        {"bad pointer", [] { volatile int* nowhere = nullptr; *nowhere = 1; }, 204},
        {"bus error", [] { ::raise(SIGBUS); }, 204},
        {"illegal instruction", [] { __builtin_trap(); }, 207},
    };
    // The whole of stderr has to match, so the exit procedure must run exactly once and before the
    // message. The code is checked in three places: the exit status, the exit procedure's view and
    // the message.
    const std::regex report("exit proc: code (\\d+), failure\nRuntime error (\\d+) at [0-9A-F]{4}:[0-9A-F]{4}\\.\n");
    for (const Case& c : cases) {
        // A child for each case, since a fault ends the process it happens in.
        ChildResult r = in_child([&] {
            install_process().set_exit_proc(report_proc);
            c.fault();
        });
        EXPECT_EQ(r.status, c.code) << c.what;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.errors, m, report)) << c.what << ": " << r.errors;
        EXPECT_EQ(std::stoi(m[1]), c.code) << c.what;
        EXPECT_EQ(std::stoi(m[2]), c.code) << c.what;
    }
}

// The address reported is where the fault lies in the program, not where
// the program happened to be loaded: inside the routine that divided.
TEST(HostProcess, AFaultIsReportedAtItsPlaceInTheProgram) {
    if (sanitizer_owns_faults) GTEST_SKIP() << "faults belong to the sanitizer";
    ChildResult r = in_child([] {
        install_process();
        std::fprintf(stderr, "%d", divide(10, 0));
    });
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.errors, m, std::regex("Runtime error 200 at ([0-9A-F]{4}):([0-9A-F]{4})\\."))) << r.errors;
    // The two hexadecimal halves form one 32-bit offset: 0001:2A40 becomes 0x12A40.
    uintptr_t reported = (std::stoul(m[1], nullptr, 16) << 16) | std::stoul(m[2], nullptr, 16);
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&divide), &info), 0);
    // Taking off the load base gives an offset that can be compared with the child's report
    // wherever the program was loaded. The 64 bytes allowed below are an upper limit for the size
    // of divide.
    uintptr_t routine = uintptr_t(reinterpret_cast<void*>(&divide)) - uintptr_t(info.dli_fbase);
    EXPECT_GE(reported, routine) << std::hex << reported << " " << routine;
    EXPECT_LT(reported, routine + 64) << std::hex << reported << " " << routine;
}

TEST(HostProcess, ASecondFaultWhileTheExitProceduresRunKillsTheProcess) {
    if (sanitizer_owns_faults) GTEST_SKIP() << "faults belong to the sanitizer";
    ChildResult r = in_child([] {
        // The division starts the exit procedures, and this one faults in its turn. The status
        // expected is then 128 plus the signal number, 139 with SIGSEGV at 11, and not the 200 of
        // the first fault.
        install_process().set_exit_proc([] { volatile int* nowhere = nullptr; *nowhere = 2; });
        std::fprintf(stderr, "%d", divide(10, 0));
    });
    EXPECT_EQ(r.status, 128 + SIGSEGV);
}

TEST(HostProcess, HaltRunsTheChainThenTheCleanupsOnceAndExitsWithItsCode) {
    ChildResult r = in_child([] {
        install_process().set_exit_proc(report_proc);
        platform::host::add_cleanup([] { std::fputs("terminal restored\n", stderr); });
        // Added last but run first: cleanups go in reverse order of registration, after the exit
        // procedure. The nested run_cleanups must not print either line a second time.
        platform::host::add_cleanup([] {
            std::fputs("threads stopped\n", stderr);
            platform::host::run_cleanups();  // a cleanup that ends up here again runs nothing twice
        });
        platform::process().halt(99);
    });
    EXPECT_EQ(r.status, 99);
    EXPECT_EQ(r.errors, "exit proc: code 99, ordinary end\nthreads stopped\nterminal restored\n");
}

TEST(HostProcess, HangUpAndTerminationAreSignalledAndWakeTheWait) {
    for (int sig : {SIGHUP, SIGTERM}) {
        // The child's exit status names the check that failed: 10 for a hang-up seen before any
        // was sent, 11 for one never seen, 12 for a wait that the signal did not cut short.
        ChildResult r = in_child([sig] {
            platform::Process& p = install_process();
            if (p.hang_up_signalled()) ::_exit(10);
            ::raise(SIGINT);  // ignored: Ctrl-C is a key
            ::raise(SIGQUIT);
            ::raise(SIGPIPE);
            // The signal goes to the whole process from a second thread, so it may be delivered to
            // a thread other than the waiting one; the wait must end all the same, long before its
            // 10 s deadline.
            std::thread board([sig] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ::kill(::getpid(), sig);
            });
            auto t0 = Clock::now();
            platform::host::host_clock()->wake_after(10000);
            platform::host::host_clock()->release_time_slice();
            long waited = elapsed_ms(t0);
            board.join();
            if (!p.hang_up_signalled()) ::_exit(11);
            if (waited > 3000) ::_exit(12);
        });
        EXPECT_EQ(r.status, 0) << sig << " " << r.errors;
    }
}

TEST(HostProcess, CommandProcessorRunsTheTailOrAnInteractiveShell) {
    std::string dir = std::filesystem::temp_directory_path() / ("drawpick-cmd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ChildResult r = in_child([&] {
        platform::Process& p = install_process();
        struct Case { const char* comspec; std::string tail; int want; };
        // Switches are taken in either case, and a tail with only /e: counts as having no command.
        // In the kill case the shell dies of SIGINT and gives 130; had it inherited the ignored
        // signal, it would go on to exit 0. A program that cannot be started gives 127.
        const Case cases[] = {
            {"/bin/sh", "/e:1000 /c exit 3", 3},
            {"", "/E:1000 /C exit 4", 4},                       // empty COMSPEC: /bin/sh
            {"", "/c echo made > " + dir + "/OUT.TXT", 0},
            {"/bin/sh", "/c kill -INT $$; exit 0", 128 + SIGINT},  // the child does not inherit the ignored Ctrl-C
            {"/bin/true", "", 0},                               // no tail: the program alone
            {"/bin/false", "/e:1000", 1},
            {"/no/such/shell", "/c exit 0", 127},
        };
        for (const Case& c : cases) {
            int got = p.run_command_processor(c.comspec, c.tail);
            if (got != c.want) {
                std::fprintf(stderr, "%s|%s gave %d, not %d\n", c.comspec, c.tail.c_str(), got, c.want);
                // _exit does not flush stdio, so the message is pushed out first.
                std::fflush(stderr);
                ::_exit(1);
            }
        }
    });
    EXPECT_EQ(r.status, 0) << r.errors;
    std::ifstream out(dir + "/OUT.TXT");
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "made");
    std::filesystem::remove_all(dir);
}

TEST(HostDos, FollowsTheProcessCurrentDirectoryAndDriveC) {
    // The path is made canonical because getcwd returns one with symbolic links resolved, and the
    // two are compared as text.
    std::string dir = std::filesystem::canonical(std::filesystem::temp_directory_path()) /
                      ("drawpick-cwd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir + "/Sub");
    ChildResult r = in_child([&] {
        // With DOSDRIVE_C unset, drive C is the host's root: /tmp/x is seen as C:\tmp\x. Setting
        // it to dir further down makes that folder the root, so the same current directory becomes
        // C:\Sub. The exit codes 2 to 8 each mark one check.
        platform::host::host_environment()->unset("DOSDRIVE_C");
        if (::chdir(dir.c_str()) != 0) ::_exit(2);
        platform::Dos& dos = *platform::host::host_dos();
        std::string want = "C:" + dir;
        for (char& ch : want) ch = ch == '/' ? '\\' : ch;
        if (dos.current_directory() != want) ::_exit(3);
        // "SUB" must find the folder "Sub" whatever the case, and getcwd then confirms that the
        // process itself moved, under the name as it is on disk.
        if (dos.change_directory("SUB").carry) ::_exit(4);
        char buf[PATH_MAX];
        if (!::getcwd(buf, sizeof buf) || std::string(buf) != dir + "/Sub") ::_exit(5);
        if (dos.host_path("\\etc") != "/etc") ::_exit(6);
        platform::host::host_environment()->set("DOSDRIVE_C", dir);
        if (dos.current_directory() != "C:\\Sub") ::_exit(7);
        if (dos.version_major() != 5) ::_exit(8);
    });
    EXPECT_EQ(r.status, 0) << r.errors;
    std::filesystem::remove_all(dir);
}

TEST(HostPrinter, PortsWriteToTheirNamedFileOrTimeOut) {
    std::string file = std::filesystem::temp_directory_path() / ("drawpick-lpt-" + std::to_string(::getpid()));
    std::filesystem::remove(file);
    platform::Printer& lpt = *platform::host::host_printer();
    platform::Environment& env = *platform::host::host_environment();
    env.unset("LPT2");
    // Ports count from 0, so 1 is LPT2 and 3 would be LPT4. Bit 0 of the status is the time-out,
    // given here because no file is named for the port.
    EXPECT_EQ(lpt.print_char(1, 'x') & 0x01, 0x01);
    EXPECT_EQ(lpt.print_char(3, 'x') & 0x01, 0x01);  // there is no LPT4
    env.set("LPT2", file);
    EXPECT_EQ(lpt.print_char(1, 'O'), 0x90);
    EXPECT_EQ(lpt.print_char(1, 'K'), 0x90);
    // Read while the port is still in use: each character must be in the file by the time
    // print_char returns.
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "OK");
    env.unset("LPT2");
    EXPECT_EQ(lpt.print_char(1, 'x') & 0x01, 0x01);
    std::filesystem::remove(file);
}

TEST(HostEnvironment, ReadsAndChangesTheProcessEnvironment) {
    platform::Environment& env = *platform::host::host_environment();
    uint64_t before = env.changes();
    env.set("DRAWPICK_TEST_VAR", "ON");
    EXPECT_NE(env.changes(), before);  // what a watched variable follows
    EXPECT_EQ(env.get("DRAWPICK_TEST_VAR"), "ON");
    EXPECT_STREQ(::getenv("DRAWPICK_TEST_VAR"), "ON");
    // An empty value still counts as set, unlike the variable removed below, which has no value at
    // all.
    env.set("DRAWPICK_TEST_VAR", "");
    EXPECT_EQ(env.get("DRAWPICK_TEST_VAR"), "");
    uint64_t set = env.changes();
    env.unset("DRAWPICK_TEST_VAR");
    EXPECT_NE(env.changes(), set);
    EXPECT_FALSE(env.get("DRAWPICK_TEST_VAR").has_value());
    EXPECT_FALSE(env.get("").has_value());
    EXPECT_FALSE(env.get("A=B").has_value());
    EXPECT_FALSE(env.get(std::string(300, 'A')).has_value());
}

// The lookups of short names are remembered until the environment
// changes: more names than are remembered, asked for in changing orders,
// each still gives its own value, and a name that differs from another
// only by a NUL or its length is another name.
TEST(HostEnvironment, RemembersLookupsWithoutMixingNamesUp) {
    platform::Environment& env = *platform::host::host_environment();
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.push_back("DP_CACHE_" + std::to_string(i));
    names.push_back(std::string(23, 'Q'));  // the longest name remembered
    names.push_back(std::string(24, 'Q'));  // one byte more: looked up each time
    EXPECT_FALSE(env.get(names[0]).has_value());  // remembered as not set...
    for (std::size_t i = 0; i < names.size(); ++i) env.set(names[i], "value " + std::to_string(i));
    EXPECT_EQ(env.get(names[0]), "value 0");  // ...until the environment changed
    for (int round = 0; round < 4; ++round)
        for (std::size_t k = 0; k < names.size(); ++k) {
            // With 22 names and a step of 7, which shares no factor with 22, each round visits
            // every name once. Round 0 goes 0, 7, 14, 21, 6 and so on; round 1 starts at 3.
            std::size_t i = (k * 7 + std::size_t(round) * 3) % names.size();
            EXPECT_EQ(env.get(names[i]), "value " + std::to_string(i)) << names[i];
            EXPECT_EQ(env.get(names[1]), "value 1");  // one asked for again and again
        }
    // The explicit length of 11 keeps the NUL after the ten characters of DP_CACHE_1; a plain
    // literal would stop there and find the variable.
    EXPECT_FALSE(env.get(std::string("DP_CACHE_1\0", 11)).has_value());
    EXPECT_FALSE(env.get("DP_CACHE_").has_value());
    for (const std::string& n : names) env.unset(n);
    EXPECT_FALSE(env.get(names[1]).has_value());
}

TEST(HostClock, DateTimeAndTicksAgreeWithTheLocalClock) {
    platform::Clock& c = *platform::host::host_clock();
    time_t now = ::time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // Within the last minute of the day the date could change between the two readings.
    if (tm.tm_hour == 23 && tm.tm_min == 59) GTEST_SKIP() << "too close to midnight";
    platform::DosDate d = c.date();
    platform::DosTime t = c.time();
    uint32_t ticks = c.bios_ticks();
    EXPECT_EQ(d.year, tm.tm_year + 1900);
    EXPECT_EQ(d.month, tm.tm_mon + 1);
    EXPECT_EQ(d.day, tm.tm_mday);
    EXPECT_EQ(d.weekday, tm.tm_wday);
    long secs = long(t.hour) * 3600 + t.minute * 60 + t.second;
    long want = long(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec;
    EXPECT_LE(std::labs(secs - want), 1);
    EXPECT_LT(t.hundredths, 100);
    // Scales a day's 1573040 ticks to 86400 seconds: 786520 ticks are 43200 s, noon. The tolerance
    // of 1.5 s covers the fraction missing from secs and the time between the calls.
    double tick_secs = double(ticks) * 86400.0 / 1573040.0;
    EXPECT_LE(std::abs(tick_secs - double(secs)), 1.5);
}

TEST(HostProcess, ABoardBatchFileNamedByItsDosNameRunsAsItStands) {
    ChildResult r = in_child([&] {
        platform::sim::Machine m;  // files under a private drive C
        // The script returns 7 plus its number of arguments: 7 alone, 9 with two. Its name holds
        // $$, which a shell would replace with its process id, and the first call spells it in
        // lower case; both must still lead to this file.
        m.write_file("PCB\\$$LOGOFF.BAT", "exit $(( 7 + $# ))\n");
        platform::Process& p = install_process();
        int plain = p.run_command_processor("/bin/sh", "/e:1000 /c C:\\PCB\\$$logoff.bat");
        int with_args = p.run_command_processor("/bin/sh", "/e:1000 /c C:\\PCB\\$$LOGOFF.BAT one two");
        if (plain != 7 || with_args != 9) {
            std::fprintf(stderr, "gave %d and %d\n", plain, with_args);
            std::fflush(stderr);
            ::_exit(1);
        }
    });
    EXPECT_EQ(r.status, 0) << r.errors;
}
