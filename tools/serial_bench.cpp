// serial-bench: measures the door's caller line on this machine, through the
// door's own UART driver and output funnel, with a caller process on a
// loopback TCP connection (the door's line is COM1=listen:...), and beside
// it the same caller against a raw program that only moves bytes, so that
// every figure comes with its baseline from the same machine and moment.
//
//   serial-bench throughput [MEGABYTES]          output to the caller in non-stop mode
//   serial-bench raw-throughput [MEGABYTES] [N]  the same bytes sent raw, N bytes a send (65536)
//   serial-bench latency [KEYS]                  key-to-echo round trips (median, 90th)
//   serial-bench raw-latency [KEYS]              the same caller against a raw echo loop
//   serial-bench latency-pair [KEYS]             both at once: one caller alternates its keys
//                                                between the door and a raw echo loop, so
//                                                that both meet the machine in the same state
//   serial-bench answer-pair [KEYS]              the same, the door answering each key as its
//                                                menu does: the cursor placed, the key, the
//                                                cursor back (three writes of the door's)
//   serial-bench keys-pair DOOR_FD RAW_FD [KEYS] [ANSWER] [KEYSET]
//                                                the caller's side alone, on two connections
//                                                handed down as descriptors: one to a door
//                                                already at its menu (ANSWER bytes back for
//                                                each key, keys taken in turn from KEYSET),
//                                                one to a plain echo loop
//
// Each prints one line of results on standard error, and one line of
// "name=value" figures on standard output for scripts; the door's local
// screen stays headless (standard output is not a terminal when piped).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "board/records.h"
#include "board/startup.h"
#include "game/game.h"
#include "platform/platform.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "serial/dispatch.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace {

using Clock = std::chrono::steady_clock;

// The figures line for scripts goes to a descriptor of its own, taken
// before the door's console can claim standard output.
FILE* g_figures = nullptr;

int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

int connect_retrying(int port) {
    for (int i = 0; i < 500; ++i) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return s;
        }
        ::close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// The raw programs' side: one caller accepted on the loopback port, with
// the socket options the door gives its own connections.
int accept_one(int port) {
    int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ls, 1) != 0) return -1;
    int s = ::accept(ls, nullptr, nullptr);
    ::close(ls);
    if (s >= 0) ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

// A child process for a caller or a raw program, which dies with the
// bench (a bench cut off by a timeout leaves nothing running).
pid_t fork_child() {
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);  // the parent went before the line above
    }
    return child;
}

// Processor time of this process, every thread, in seconds.
double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The caller of the throughput runs: reads until it has all the bytes, then
// says so with one byte.
[[noreturn]] void throughput_caller(int port, long long total) {
    int s = connect_retrying(port);
    if (s < 0) ::_exit(2);
    static char buf[1 << 16];
    long long got = 0;
    while (got < total) {
        ssize_t n = ::read(s, buf, sizeof buf);
        if (n <= 0) ::_exit(3);
        got += n;
    }
    ssize_t rc = ::write(s, "D", 1);
    (void)rc;
    ::_exit(0);
}

// The caller of the latency runs: one key, then the wait for its echo.
[[noreturn]] void latency_caller(int port, int keys) {
    int s = connect_retrying(port);
    if (s < 0) ::_exit(2);
    std::vector<double> us;
    for (int i = 0; i < keys; ++i) {
        char k = char('a' + i % 26);
        auto t0 = Clock::now();
        if (::write(s, &k, 1) != 1) ::_exit(3);
        char echo;
        if (::read(s, &echo, 1) != 1) ::_exit(4);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::sort(us.begin(), us.end());
    std::fprintf(stderr, "median %.0f us, 90th %.0f us, worst %.0f us (%d keys)\n", us[us.size() / 2],
                 us[us.size() * 9 / 10], us.back(), keys);
    std::fprintf(g_figures, "median_us=%.1f p90_us=%.1f\n", us[us.size() / 2], us[us.size() * 9 / 10]);
    std::fflush(g_figures);
    ssize_t rc = ::write(s, "\x1b", 1);
    (void)rc;
    ::_exit(0);
}

// The median of a list of figures (sorted in place).
double median_of(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The raw echo loop on its own port, until ESC.
[[noreturn]] void raw_echo_loop(int port) {
    int s = accept_one(port);
    if (s < 0) ::_exit(2);
    char k;
    while (::read(s, &k, 1) == 1 && k != 27)
        if (::write(s, &k, 1) != 1) break;
    ::_exit(0);
}

// The door's answer to a key at the menu: the cursor placed, the key, the
// cursor back.
constexpr const char* menu_cursor = "\x1b[16;48f";
constexpr std::size_t menu_answer_size = 8 + 1 + 8;

// Reads n bytes; false when the line closes first.
bool read_bytes(int s, std::size_t n) {
    char buf[64];
    while (n > 0) {
        ssize_t got = ::read(s, buf, std::min(n, sizeof buf));
        if (got <= 0) return false;
        n -= std::size_t(got);
    }
    return true;
}

// The caller of the paired latency run on two connected sockets: each round
// one key to the door and one to the raw echo loop, in turns of who goes
// first, each followed by the same pause; the door's answer is door_answer
// bytes long, and the keys are taken in turn from keyset.
[[noreturn]] void paired_keys(int door, int raw, int keys, std::size_t door_answer, const std::string& keyset) {
    std::vector<double> door_us, raw_us;
    auto round_trip = [](int s, char k, std::size_t answer) {
        auto t0 = Clock::now();
        if (::write(s, &k, 1) != 1) ::_exit(3);
        if (!read_bytes(s, answer)) ::_exit(4);
        double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return us;
    };
    for (int i = 0; i < keys; ++i) {
        char k = keyset[std::size_t(i) % keyset.size()];
        if (i % 2 == 0) {
            door_us.push_back(round_trip(door, k, door_answer));
            raw_us.push_back(round_trip(raw, k, 1));
        } else {
            raw_us.push_back(round_trip(raw, k, 1));
            door_us.push_back(round_trip(door, k, door_answer));
        }
    }
    double d = median_of(door_us), r = median_of(raw_us);
    std::fprintf(stderr, "median %.0f us against a raw echo loop's %.0f us (%d keys each)\n", d, r, keys);
    std::fprintf(g_figures, "door_us=%.1f raw_us=%.1f\n", d, r);
    std::fflush(g_figures);
    ssize_t rc = ::write(door, "\x1b", 1);
    rc = ::write(raw, "\x1b", 1);
    (void)rc;
    ::_exit(0);
}

// The caller of the paired latency run against the door in this process and
// a raw echo loop, both on loopback ports.
[[noreturn]] void paired_caller(int door_port, int raw_port, int keys, std::size_t door_answer) {
    int door = connect_retrying(door_port);
    int raw = connect_retrying(raw_port);
    if (door < 0 || raw < 0) ::_exit(2);
    paired_keys(door, raw, keys, door_answer, "abcdefghijklmnopqrstuvwxyz");
}

// The door's side: a remote call on COM1 with the UART driver.
void open_door_line(int port) {
    std::string setting = "listen:127.0.0.1:" + std::to_string(port);
    platform::env().set("COM1", setting);
    init_local_screen();
    board().local_login = false;
    board().security_level = 10;
    PcbSys& pcb = board().pcb;
    pcb.time_allowed = 60;
    pcb.add_minutes = pcb.conference_add = pcb.credit_minutes = 0;
    pcb.logon_minute = minutes_since_midnight();
    start_state().use_fossil = false;
    serial().com_port = 1;
    com_open();
}

// What one output run took.
void report_output(const char* what, long long total, double seconds, double cpu, bool confirmed) {
    std::fprintf(stderr, "%s: %lld bytes in %.3f s = %.2f MB/s, %.2f cores busy%s\n", what, total, seconds,
                 double(total) / seconds / 1e6, cpu / seconds, confirmed ? "" : " (caller did not confirm)");
    std::fprintf(g_figures, "mb_per_s=%.3f cores=%.3f\n", double(total) / seconds / 1e6, cpu / seconds);
    std::fflush(g_figures);
}

}  // namespace

int main(int argc, char** argv) {
    g_figures = ::fdopen(::dup(1), "w");
    platform::install_host(argc, argv);
    std::string mode = argc > 1 ? argv[1] : "throughput";
    int port = free_port();
    long long megabytes = argc > 2 ? std::atoll(argv[2]) : 20;
    long long lines = megabytes * 1000000 / 80;
    long long total = lines * 80;
    if (mode == "throughput") {
        std::string line(78, 'x');
        for (std::size_t i = 0; i < line.size(); ++i) line[i] = char('!' + i % 90);
        pid_t child = fork_child();
        if (child == 0) throughput_caller(port, total);
        open_door_line(port);
        output().line_count = -30000;  // non-stop
        auto t0 = Clock::now();
        double cpu0 = cpu_seconds();
        for (long long i = 0; i < lines; ++i) {
            show_plain(line);
            emit_newline();
        }
        com_wait_sent();
        uint8_t done = com_read();
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        double cpu = cpu_seconds() - cpu0;
        ::waitpid(child, nullptr, 0);
        report_output("door, non-stop output", total, seconds, cpu, done == 'D');
        return 0;
    }
    if (mode == "raw-throughput") {
        std::size_t each = argc > 3 ? std::size_t(std::atoll(argv[3])) : 65536;
        if (each < 1) each = 1;
        std::vector<char> bytes(each);
        for (std::size_t i = 0; i < each; ++i) bytes[i] = char('!' + i % 90);
        pid_t child = fork_child();
        if (child == 0) throughput_caller(port, total);
        int s = accept_one(port);
        if (s < 0) return 1;
        auto t0 = Clock::now();
        double cpu0 = cpu_seconds();
        for (long long sent = 0; sent < total;) {
            std::size_t n = std::size_t(std::min<long long>(total - sent, (long long)each));
            ssize_t k = ::send(s, bytes.data(), n, MSG_NOSIGNAL);
            if (k <= 0) return 1;
            sent += k;
        }
        char done = 0;
        ssize_t rc = ::read(s, &done, 1);
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        double cpu = cpu_seconds() - cpu0;
        ::waitpid(child, nullptr, 0);
        std::string what = "raw, " + std::to_string(each) + "-byte sends";
        report_output(what.c_str(), total, seconds, cpu, rc == 1 && done == 'D');
        return 0;
    }
    if (mode == "latency" || mode == "raw-latency") {
        int keys = argc > 2 ? std::atoi(argv[2]) : 200;
        std::fprintf(stderr, "%s key to echo over TCP: ", mode == "latency" ? "door," : "raw echo loop,");
        std::fflush(stderr);
        pid_t child = fork_child();
        if (child == 0) latency_caller(port, keys);
        if (mode == "latency") {
            open_door_line(port);
            for (;;) {
                uint8_t key = read_key();
                if (key == 27 || key == carrier_lost_key) break;
                emit_char(char(key));
            }
        } else {
            int s = accept_one(port);
            if (s < 0) return 1;
            char k;
            while (::read(s, &k, 1) == 1 && k != 27)
                if (::write(s, &k, 1) != 1) break;
            ::close(s);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    if (mode == "latency-pair" || mode == "answer-pair") {
        bool menu = mode == "answer-pair";
        int keys = argc > 2 ? std::atoi(argv[2]) : 200;
        std::fprintf(stderr, menu ? "door's menu answer and raw echo loop, key to answer over TCP: "
                                  : "door and raw echo loop, key to echo over TCP: ");
        std::fflush(stderr);
        int raw_port = free_port();
        pid_t raw = fork_child();
        if (raw == 0) raw_echo_loop(raw_port);
        pid_t caller = fork_child();
        if (caller == 0) paired_caller(port, raw_port, keys, menu ? menu_answer_size : 1);
        open_door_line(port);
        for (;;) {
            uint8_t key = read_key();
            if (key == 27 || key == carrier_lost_key) break;
            if (menu) emit_raw(menu_cursor);
            emit_char(char(key));
            if (menu) emit_raw(menu_cursor);
        }
        int status = 0;
        ::waitpid(caller, &status, 0);
        ::waitpid(raw, nullptr, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    if (mode == "keys-pair" && argc >= 4) {
        int door = std::atoi(argv[2]), raw = std::atoi(argv[3]);
        int keys = argc > 4 ? std::atoi(argv[4]) : 200;
        std::size_t answer = argc > 5 ? std::size_t(std::atoll(argv[5])) : 1;
        std::string keyset = argc > 6 ? argv[6] : "abcdefghijklmnopqrstuvwxyz";
        if (keys < 1 || answer < 1 || keyset.empty()) return 2;
        std::fprintf(stderr, "door at its menu and raw echo loop, key to answer over TCP: ");
        std::fflush(stderr);
        paired_keys(door, raw, keys, answer, keyset);
    }
    std::fprintf(stderr, "usage: serial-bench throughput [MB] | raw-throughput [MB] [BYTES] | latency [KEYS] | "
                         "raw-latency [KEYS] | latency-pair [KEYS] | answer-pair [KEYS] | keys-pair DOOR_FD RAW_FD [KEYS] [ANSWER] [KEYSET]\n");
    return 2;
}
