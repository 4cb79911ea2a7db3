// serial-bench: measures the door's caller line on this machine, through the
// door's own UART driver and output funnel, with a caller process on a
// loopback TCP connection (the door's line is COM1=listen:...).
//
//   serial-bench throughput [MEGABYTES]   output to the caller in non-stop mode
//   serial-bench latency [KEYS]           key-to-echo round trips (median, 90th)
//
// Results go to standard error; standard output is the door's local screen
// (send it to /dev/null so that the screen stays headless).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// The caller of the throughput run: reads until it has all the bytes, then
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

// The caller of the latency run: one key, then the wait for its echo.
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
    std::fprintf(stderr, "key-to-echo over TCP: median %.0f us, 90th %.0f us, worst %.0f us (%d keys)\n",
                 us[us.size() / 2], us[us.size() * 9 / 10], us.back(), keys);
    ssize_t rc = ::write(s, "\x1b", 1);
    (void)rc;
    ::_exit(0);
}

// The door's side: a remote call on COM1 with the UART driver.
void open_door_line(int port) {
    std::string spec = "listen:127.0.0.1:" + std::to_string(port);
    platform::env().set("COM1", spec);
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

}  // namespace

int main(int argc, char** argv) {
    platform::install_host(argc, argv);
    std::string mode = argc > 1 ? argv[1] : "throughput";
    int port = free_port();
    if (mode == "throughput") {
        long long megabytes = argc > 2 ? std::atoll(argv[2]) : 20;
        std::string line(78, 'x');
        for (std::size_t i = 0; i < line.size(); ++i) line[i] = char('!' + i % 90);
        long long lines = megabytes * 1000000 / 80;
        long long total = lines * 80;
        pid_t child = ::fork();
        if (child == 0) throughput_caller(port, total);
        open_door_line(port);
        output().line_count = -30000;  // non-stop
        auto t0 = Clock::now();
        for (long long i = 0; i < lines; ++i) {
            show_plain(line);
            emit_newline();
        }
        com_wait_sent();
        uint8_t done = com_read();
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        ::waitpid(child, nullptr, 0);
        std::fprintf(stderr, "output to a TCP caller, non-stop: %lld bytes in %.2f s = %.2f MB/s%s\n", total,
                     seconds, double(total) / seconds / 1e6, done == 'D' ? "" : " (caller did not confirm)");
        return 0;
    }
    if (mode == "latency") {
        int keys = argc > 2 ? std::atoi(argv[2]) : 200;
        pid_t child = ::fork();
        if (child == 0) latency_caller(port, keys);
        open_door_line(port);
        for (;;) {
            uint8_t key = read_key();
            if (key == 27 || key == carrier_lost_key) break;
            emit_char(char(key));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    std::fprintf(stderr, "usage: serial-bench throughput [MB] | latency [KEYS]\n");
    return 2;
}
