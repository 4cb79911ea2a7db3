// The host's lines for real, on this machine: an inherited socket (fd:N), a
// TCP connection out (tcp:), a wait for one caller (listen:), telnet on a
// listen: line, and a pty pair standing for a null-modem cable.  The door's
// own driver runs on them with the host's clock and hardware thread; the
// test is the caller on the other end.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "board/records.h"
#include "board/startup.h"
#include "game/game.h"
#include "platform/host_lines.h"
#include "platform/host_services.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "support/exit_code.h"
#include "support/loopback.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace {

using test_support::free_port;
using test_support::connect_to;

using Clock = std::chrono::steady_clock;

// Reads from fd until want bytes came or the time is over.
std::string read_some(int fd, std::size_t want, int timeout_ms = 5000) {
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < want && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (::poll(&p, 1, left < 1 ? 1 : left) <= 0) continue;
        char buf[65536];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
    }
    return got;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(std::size_t(n));
    }
}

// How often a text occurs in another.
std::size_t count(const std::string& in, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
    return n;
}

// True when the peer closed (EOF) within the time.
bool closed_within(int fd, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return true;
    }
    return false;
}

class HostLineTest : public ::testing::Test {
protected:
    platform::sim::Machine m;
    std::unique_ptr<platform::Hardware> hw;
    platform::Clock* sim_clock = &platform::clock();  // the machine's, before SetUp sets the host's

    void SetUp() override {
        platform::set_clock(platform::host::host_clock());
        reset_program_state();
        init_local_screen();
        board().local_login = false;
        board().security_level = 10;
        board().pcb.time_allowed = 60;
        board().pcb.add_minutes = 0;
        board().pcb.conference_add = 0;
        board().pcb.credit_minutes = 0;
        board().pcb.logon_minute = minutes_since_midnight();
        start_state().use_fossil = false;
    }
    void TearDown() override { close_line(); }
    // Closes the port (if it is open) and lets go of the host's hardware.
    void close_line() {
        if (serial().handler_saved || serial().fossil_open_flag) com_close();
        platform::set_hardware(nullptr);
        hw.reset();
    }
    // The door's line on COM1 as the environment names it.
    void open_com1(const std::string& setting) {
        m.set_env("COM1", setting);
        // The test's socket stands for the descriptor a board hands down.
        if (setting.rfind("fd:", 0) == 0) m.set_inherited_descriptor(std::stoi(setting.substr(3)), true);
        hw = platform::host::make_host_hardware();
        platform::set_hardware(hw.get());
        serial().com_port = 1;
        com_open();
    }
    // COM1 on one end of a socket pair (pair[0]); the caller holds the
    // other.  Small buffers on both ends let a caller who stops reading
    // back the door's output up soon.
    void open_socket_line(int pair[2], bool small_buffers = false) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        if (small_buffers) {
            int small = 4096;
            ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        open_com1("fd:" + std::to_string(pair[0]));
    }
    // COM1 on a line that waits for a caller on a port; the caller's end of
    // the connection (-1 when it could not connect).
    int open_listen_line(const std::string& setting, int port, int family = AF_INET) {
        int c = -1;
        std::thread caller([&] { c = connect_to(port, family); });
        open_com1(setting);
        caller.join();
        return c;
    }
    std::string local_text() {
        std::string all;
        for (int y = 1; y <= 25; ++y) all += m.screen_row(y) + "\n";
        return all;
    }
};

// The caller types while the door sends a long stream: every byte arrives,
// in order, both ways (the ThreadSanitizer build runs this one too).
TEST_F(HostLineTest, CallerTypesWhileTheDoorSends) {
    int pair[2];
    ASSERT_NO_FATAL_FAILURE(open_socket_line(pair));
    ASSERT_TRUE(carrier_present());

    std::string expected;
    for (int i = 0; i < 400; ++i) expected += "line " + std::to_string(i) + " of what the door sends to the caller\r\n";
    const std::string keys = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string received;
    std::thread caller([&] {
        for (char k : keys) {
            write_all(pair[1], std::string(1, k));
            received += read_some(pair[1], 200, 20);
        }
        received += read_some(pair[1], expected.size() - received.size(), 10000);
    });
    std::string typed;
    for (std::size_t at = 0; at < expected.size(); at += 200) {
        com_write(std::string_view(expected).substr(at, 200));
        while (com_available()) typed += char(com_read());
    }
    com_wait_sent();
    while (typed.size() < keys.size()) typed += char(com_read());
    caller.join();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(typed, keys);

    ::close(pair[1]);  // the caller hangs up
    auto end = Clock::now() + std::chrono::seconds(5);
    while (carrier_present() && Clock::now() < end) give_up_time_slice();
    EXPECT_FALSE(carrier_present());
    EXPECT_EQ(com_read(), 227);
    close_line();  // the door lets go of the descriptor before the test closes it
    ::close(pair[0]);
}

// Ctrl-S from a caller on a real line while a long screen goes out: the
// output stops with no more on its way than the rings and buffers between
// hold, and the next byte the caller sends restarts it and is itself
// thrown away; nothing is lost.
TEST_F(HostLineTest, CtrlSHoldsALongScreenUntilTheNextByte) {
    int pair[2];
    ASSERT_NO_FATAL_FAILURE(open_socket_line(pair, true));
    std::string expected;
    for (int i = 0; expected.size() < 2000000; ++i) expected += "line " + std::to_string(i) + " of a long screen\r\n";
    std::string received;
    std::size_t when_held = 0;
    std::thread caller([&] {
        received += read_some(pair[1], 4096, 2000);
        write_all(pair[1], "\x13");
        // Once the door has gone quiet it holds the output.
        for (std::size_t before = ~std::size_t(0); before != received.size();) {
            before = received.size();
            received += read_some(pair[1], 1 << 16, 300);
        }
        when_held = received.size();
        write_all(pair[1], "x");
        received += read_some(pair[1], expected.size() - received.size(), 20000);
    });
    for (std::size_t at = 0; at < expected.size(); at += 250) com_write(std::string_view(expected).substr(at, 250));
    com_wait_sent();
    caller.join();
    EXPECT_EQ(received, expected);
    EXPECT_LT(when_held, expected.size() / 2) << "the output did not stop";
    EXPECT_FALSE(com_available());  // the byte that restarted it is gone
    ::close(pair[1]);
    close_line();  // the door lets go of the descriptor before the test closes it
    ::close(pair[0]);
}

// A caller who floods Ctrl-K while the door writes lines and reads answers
// at its prompts: the interrupt handler throws the rings away on the
// hardware thread, the rest of each abort is the main program's (the
// ThreadSanitizer build runs this one too).  Every prompt still ends, the
// aborts are shown, and the caller's hang-up ends the loop.
TEST_F(HostLineTest, CtrlKFloodWhileTheDoorWritesAndReadsPrompts) {
    int pair[2];
    ASSERT_NO_FATAL_FAILURE(open_socket_line(pair));
    ASSERT_TRUE(carrier_present());

    std::string received;
    std::atomic<bool> door_done{false};
    std::thread caller([&] {
        // Ctrl-K in the middle of the door's lines, then an answer once the
        // prompt is there again, then a wait for the next lines.
        auto wait_for_more = [&](const std::string& text) {
            std::size_t seen = count(received, text);
            auto end = Clock::now() + std::chrono::milliseconds(500);
            while (count(received, text) == seen && Clock::now() < end) received += read_some(pair[1], 1 << 16, 5);
        };
        for (int round = 0; round < 100; ++round) {
            for (int k = 0; k < 3; ++k) {
                write_all(pair[1], "\x0b");
                received += read_some(pair[1], 1 << 16, 1);
            }
            // Once the door has gone quiet its aborts are done.
            for (std::size_t before = ~std::size_t(0); before != received.size();) {
                before = received.size();
                received += read_some(pair[1], 1 << 16, 20);
            }
            write_all(pair[1], "yes\r");
            wait_for_more("cut short");
        }
        ::shutdown(pair[1], SHUT_WR);  // the caller hangs up, reading what is still on its way
        while (!door_done.load()) received += read_some(pair[1], 1 << 16, 20);
        ::close(pair[1]);
    });
    int prompts = 0;
    while (prompts < 100000) {
        for (int i = 0; i < 3; ++i) show_line("a line the caller may cut short with Ctrl-K");
        ask("Go on", "(Y/n)");
        ++prompts;
        if (drop_caller()) break;
    }
    door_done.store(true);
    caller.join();
    EXPECT_TRUE(drop_caller());
    EXPECT_GT(prompts, 10);
    EXPECT_NE(received.find("^K"), std::string::npos);
    close_line();  // the door lets go of the descriptor before the test closes it
    ::close(pair[0]);
}

// A caller who reads slowly holds the door back: it cannot run further
// ahead of the caller than the rings and buffers on the way hold, and not a
// byte is lost or reordered (the ThreadSanitizer build runs this one too).
TEST_F(HostLineTest, ASlowReaderHoldsTheDoorBackWithoutLoss) {
    int pair[2];
    ASSERT_NO_FATAL_FAILURE(open_socket_line(pair, true));
    std::string expected;
    for (int i = 0; expected.size() < 1000000; ++i) expected += "line " + std::to_string(i) + " for a slow reader\r\n";
    std::atomic<std::size_t> taken{0};
    std::string received;
    std::thread caller([&] {
        char buf[2048];
        while (received.size() < expected.size()) {
            pollfd p{pair[1], POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            ssize_t n = ::read(pair[1], buf, sizeof buf);
            if (n <= 0) break;
            received.append(buf, std::size_t(n));
            taken.store(received.size());
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    auto start = Clock::now();
    for (std::size_t at = 0; at < expected.size(); at += 250) com_write(std::string_view(expected).substr(at, 250));
    com_wait_sent();
    std::size_t taken_when_done = taken.load();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    caller.join();
    EXPECT_EQ(received, expected);
    // What may sit between the door and the caller: the ring, the UART, the
    // line, the descriptor's queue and (generously) the socket's buffer.
    std::size_t slack = 3000 + 16 + 4096 + 65536 + 65536;
    EXPECT_GE(taken_when_done + slack, expected.size()) << "the door ran ahead of its caller";
    // The caller takes 2 KiB every half millisecond at best.
    EXPECT_GT(seconds, double(expected.size() - slack) / 2048 * 0.0005);
    ::close(pair[1]);
    close_line();  // the door lets go of the descriptor before the test closes it
    ::close(pair[0]);
}

// A caller who never reads cannot keep the door at its end: the final
// drain of closing the line gives the output up after two seconds, and
// the machine's own flush at the end is bounded too.
TEST_F(HostLineTest, ACallerWhoNeverReadsCannotHoldTheDoorAtItsEnd) {
    int pair[2];
    ASSERT_NO_FATAL_FAILURE(open_socket_line(pair, true));
    // Writes until the door's own ring stays full: everything after it is.
    std::string chunk(250, 'n');
    auto give_up = Clock::now() + std::chrono::seconds(20);
    while (serial().tx.count < 2000 && Clock::now() < give_up) {
        com_write(chunk);
        platform::clock().wake_after(10);
        give_up_time_slice();
    }
    ASSERT_GE(serial().tx.count, 2000);
    auto start = Clock::now();
    com_close();
    double closing = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(closing, 1.9);
    EXPECT_LT(closing, 4.0);
    EXPECT_EQ(serial().tx.count, 0);
    start = Clock::now();
    platform::set_hardware(nullptr);
    hw.reset();
    double ending = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(ending, 4.0);
    ::close(pair[1]);
    ::close(pair[0]);
}

// Dropping DTR hangs a network line up; afterwards it answers like a modem
// in command state.  The door knows it for a line without a modem, closed
// for good, and sends it no off-hook commands.
TEST_F(HostLineTest, DtrLowHangsUpAndTheLineAnswersLikeAModem) {
    int pair[2];
    ASSERT_NO_FATAL_FAILURE(open_socket_line(pair));
    EXPECT_FALSE(modem_on_line());
    EXPECT_FALSE(carrier_known_gone());
    com_write("Goodbye!\r\n");
    com_wait_sent();
    dtr_low();
    EXPECT_EQ(read_some(pair[1], 10), "Goodbye!\r\n");
    EXPECT_TRUE(closed_within(pair[1], 3000));
    EXPECT_FALSE(carrier_present());
    EXPECT_TRUE(carrier_known_gone());
    savestr(board().config.offhook_command, "ATH1");
    go_off_hook();
    EXPECT_EQ(local_text().find("Going Off-Hook"), std::string::npos);
    com_write("ATH1\r");
    do {
        read_modem_reply();
    } while (carrier_state().modem_reply.at(1) == 'A');  // the echo
    EXPECT_EQ(carrier_state().modem_reply, "OK");
    ::close(pair[1]);
}

// What the door sends in answer to a key, however many writes of its own
// make it up (at the menu: the cursor placed, the digit, the cursor back),
// leaves in one write once the door waits for the next key.  On a socket
// that keeps each write a packet of its own, the caller gets one packet a
// key.
TEST_F(HostLineTest, TheAnswerToAKeyLeavesInOneWrite) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    open_com1("fd:" + std::to_string(pair[0]));
    const std::string cursor = "\x1b[16;48f";
    std::vector<std::string> packets;
    std::thread caller([&] {
        for (char key : std::string("12345")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the door waits again
            write_all(pair[1], std::string(1, key));
            pollfd p{pair[1], POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            char buf[256];
            ssize_t n = ::recv(pair[1], buf, sizeof buf, 0);
            if (n <= 0) break;
            packets.emplace_back(buf, std::size_t(n));
            // Anything more for this key would be a second packet.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            while (::recv(pair[1], buf, sizeof buf, MSG_DONTWAIT) > 0) packets.emplace_back("more");
        }
        write_all(pair[1], "\x1b");
    });
    for (;;) {
        uint8_t key = read_key();
        if (key == 27 || key == carrier_lost_key) break;
        goto_xy(48, 16);
        emit_char(char(key));
        goto_xy(48, 16);
    }
    caller.join();
    std::vector<std::string> expected;
    for (char key : std::string("12345")) expected.push_back(cursor + key + cursor);
    EXPECT_EQ(packets, expected);
    ::close(pair[1]);
    close_line();  // the door lets go of the descriptor before the test closes it
    ::close(pair[0]);
}

// A door that answers a key and then stays away from its wait, touching
// neither its port nor its wait (a file on a slow disk), still has its
// answer sent meanwhile, as a UART sends what it was given whatever the
// program does next; and the caller's next key is there for it when it
// comes back.
TEST_F(HostLineTest, WhatADoorLeavesBeforeItWorksOnGoesOutMeanwhile) {
    int pair[2];
    open_socket_line(pair);
    std::string got_meanwhile;
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the door sleeps in its wait
        write_all(pair[1], "1");
        got_meanwhile = read_some(pair[1], 11, 300);
        write_all(pair[1], "2");
    });
    EXPECT_EQ(read_key(), '1');
    emit_raw("Please wait");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    caller.join();  // it read for 300 ms of the door's 500 ms away
    EXPECT_EQ(got_meanwhile, "Please wait");
    EXPECT_EQ(read_key(), '2');
    ::close(pair[1]);
    close_line();
    ::close(pair[0]);
}

// Every TCP socket the door serves gets the same options, a socket the
// board handed down as well as the door's own: no delay for small writes
// (an answer never waits for the caller's acknowledgement of the last
// one) and keepalive probes.
TEST_F(HostLineTest, AHandedDownTcpSocketGetsTheDoorsSocketOptions) {
    int port = 0;
    int ls = test_support::listen_on_loopback(port);
    ASSERT_GE(ls, 0);
    int caller = connect_to(port);
    ASSERT_GE(caller, 0);
    int handed = ::accept(ls, nullptr, nullptr);
    ASSERT_GE(handed, 0);
    auto option = [&](int level, int name) {
        int value = -1;
        socklen_t length = sizeof value;
        ::getsockopt(handed, level, name, &value, &length);
        return value;
    };
    ASSERT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 0);  // the system's defaults
    ASSERT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 0);
    open_com1("fd:" + std::to_string(handed));
    EXPECT_NE(option(IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
    com_write("hello");
    EXPECT_EQ(read_some(caller, 5), "hello");
    ::close(caller);
    close_line();  // the door lets go of the descriptor before the test closes it
    ::close(handed);
    ::close(ls);
}

// fd:N is a socket or a tty, and telnet: is spoken on a socket: another
// descriptor the board handed down is the sysop's mistake, reported with
// the setting, never a caller's line.
TEST_F(HostLineTest, AnFdLineRefusesADescriptorThatCannotBeItsKind) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    struct Case {
        std::string setting;
        std::string reason;
    };
    const std::string pty = std::to_string(slave), pipe_end = std::to_string(pipe_ends[0]);
    m.set_inherited_descriptor(slave, true);  // as handed down; what each is, the host finds out
    m.set_inherited_descriptor(pipe_ends[0], true);
    for (const Case& c : {Case{"telnet:fd:" + pty, "telnet: is spoken on a socket or pipes, not on a terminal"},
                          Case{"fd:" + pipe_end, "descriptor " + pipe_end + " is neither a socket nor a terminal"},
                          Case{"telnet:fd:" + pipe_end, "descriptor " + pipe_end + " is neither a socket nor a terminal"}}) {
        SCOPED_TRACE(c.setting);
        SetUp();
        platform::set_clock(sim_clock);  // the fatal report's pause passes at once
        EXPECT_EQ(test_support::exit_code_of([&] { open_com1(c.setting); }), 99);
        std::string screen = local_text();  // rows of 80, the report running on over the row's end
        screen.erase(std::remove(screen.begin(), screen.end(), '\n'), screen.end());
        EXPECT_NE(screen.find("Line COM1=" + c.setting + ": " + c.reason), std::string::npos) << local_text();
        close_line();
    }
    for (int fd : {master, slave, pipe_ends[0], pipe_ends[1]}) ::close(fd);
}

TEST_F(HostLineTest, TcpLineConnectsToTheCaller) {
    int port = 0;
    int ls = test_support::listen_on_loopback(port);
    ASSERT_GE(ls, 0);
    open_com1("tcp:127.0.0.1:" + std::to_string(port));
    int c = ::accept(ls, nullptr, nullptr);
    ASSERT_GE(c, 0);
    com_write("hello");
    EXPECT_EQ(read_some(c, 5), "hello");
    write_all(c, std::string("k\r\0\r\nl", 6));  // a client's line ends arrive as one CR
    std::string got;
    while (got.size() < 4) got += char(com_read());
    EXPECT_EQ(got, "k\r\rl");
    ::close(c);
    ::close(ls);
}

// listen: waits for one caller, saying so on the local screen.
TEST_F(HostLineTest, ListenLineWaitsForOneCaller) {
    int port = free_port();
    int c = open_listen_line("listen:127.0.0.1:" + std::to_string(port), port);
    ASSERT_GE(c, 0);
    EXPECT_NE(local_text().find("Waiting for a caller on 127.0.0.1:" + std::to_string(port)), std::string::npos);
    EXPECT_TRUE(carrier_present());
    // No telnet here: 255 is a byte like any other; a client's CR NUL and
    // CR LF still arrive as one CR, a NUL or LF on its own as it is.
    write_all(c, std::string("\xFF\r\0a\r\nb\0\nc", 10));
    std::string got;
    while (got.size() < 8) got += char(com_read());
    EXPECT_EQ(got, std::string("\xFF\ra\rb\0\nc", 8));
    com_write("\xFF");
    EXPECT_EQ(read_some(c, 1), "\xFF");
    ::close(c);
}

// An empty HOST or "*" is every address of this machine, IPv4 and IPv6.
TEST_F(HostLineTest, ListenOnEveryAddressTakesIPv4AndIPv6Callers) {
    if (!test_support::ipv6_loopback()) GTEST_SKIP() << "no IPv6 on this machine";
    struct Case {
        const char* host;
        int family;
    };
    for (const Case& c : {Case{"*", AF_INET6}, Case{"*", AF_INET}, Case{"", AF_INET6}, Case{"", AF_INET}}) {
        SCOPED_TRACE(std::string("listen:") + c.host + ":PORT from " + (c.family == AF_INET6 ? "::1" : "127.0.0.1"));
        int port = free_port();
        int caller = -1, stand_in = -1;
        std::thread t([&] {
            caller = connect_to(port, c.family);
            if (caller < 0) stand_in = connect_to(port);  // ends the door's wait all the same
        });
        open_com1(std::string("listen:") + c.host + ":" + std::to_string(port));
        t.join();
        EXPECT_GE(caller, 0);
        if (caller >= 0) {
            write_all(caller, "v");
            EXPECT_EQ(com_read(), 'v');
            ::close(caller);
        }
        if (stand_in >= 0) ::close(stand_in);
        close_line();
    }
}

// A telnet client gets character mode and no local echo; its IAC
// sequences never reach the door; 255 is doubled on the way out; its CR
// NUL and CR LF arrive as one CR.
TEST_F(HostLineTest, TelnetListenLineSpeaksTelnet) {
    int port = free_port();
    int c = open_listen_line("telnet:listen:127.0.0.1:" + std::to_string(port), port);
    ASSERT_GE(c, 0);
    std::string hello = read_some(c, 9);
    EXPECT_NE(hello.find("\xFF\xFB\x01"), std::string::npos);  // WILL ECHO
    EXPECT_NE(hello.find("\xFF\xFB\x03"), std::string::npos);  // WILL SGA
    EXPECT_NE(hello.find("\xFF\xFB\x2A"), std::string::npos);  // WILL CHARSET
    write_all(c, std::string("\xFF\xFD\x01\xFF\xFD\x03", 6));   // DO ECHO, DO SGA
    write_all(c, std::string("a\r\0b\r\nc\xFF\xFF", 9));
    std::string got;
    while (got.size() < 6) got += char(com_read());
    EXPECT_EQ(got, "a\rb\rc\xFF");
    com_write("x\xFFy");
    EXPECT_EQ(read_some(c, 4), "x\xFF\xFFy");
    ::close(c);
}

// On a UTF-8 line the caller gets the glyphs of the door's bytes 128 to
// 255 in UTF-8, and what the caller types in UTF-8 arrives as code page
// 437, a character split between two writes included.
TEST_F(HostLineTest, AUtf8LineTurnsTheDoorsBytesAndTheCallersTyping) {
    int pair[2];
    ASSERT_NO_FATAL_FAILURE(open_socket_line(pair));
    com_write("\xC9\xCD\xBB|");
    EXPECT_EQ(read_some(pair[1], 4), "\xC9\xCD\xBB|");  // code page 437 until the door says otherwise
    com_use_charset(platform::LineCharset::utf8);
    std::string text = "\xC9\xCD\xBB ok \x82\xFF";
    com_write(text);
    std::string want = "\u2554\u2550\u2557 ok \u00E9\u00A0";
    EXPECT_EQ(read_some(pair[1], want.size()), want);
    write_all(pair[1], "\xC3\xA9\xE2\x95");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    write_all(pair[1], "\x90\xE2\x82\xAC!");  // the euro sign has no byte: dropped
    std::string got;
    while (got.size() < 3) got += char(com_read());
    EXPECT_EQ(got, "\x82\xCD!");
    ::close(pair[1]);
    close_line();  // the door lets go of the descriptor before the test closes it
    ::close(pair[0]);
}

// A telnet client that takes up the CHARSET option names its set; the
// door keeps the word for its ANSI detection.  One that offers the option
// itself is answered with the set of its list the door speaks.
TEST_F(HostLineTest, ATelnetClientNamesItsCharacterSet) {
    struct Case {
        const char* name;
        std::string client_first;   // what the client sends after the door's hello (DO, or DONT and WILL)
        std::string door_request;   // what the door then asks (empty: nothing)
        std::string client_answer;
        std::string door_reply;     // the door's answer to the client's own request
        platform::LineCharset charset;
    };
    const std::string iac_sb = "\xFF\xFA\x2A", iac_se = "\xFF\xF0";
    for (const Case& c : {
             Case{"the door asks", "\xFF\xFD\x2A", iac_sb + "\x01;IBM437;UTF-8" + iac_se, iac_sb + "\x02UTF-8" + iac_se,
                  "", platform::LineCharset::utf8},
             Case{"the client asks", "\xFF\xFE\x2A\xFF\xFB\x2A", "", iac_sb + "\x01;ISO-8859-1;CP437" + iac_se,
                  iac_sb + "\x02" "CP437" + iac_se, platform::LineCharset::cp437},
         }) {
        SCOPED_TRACE(c.name);
        int port = free_port();
        int client = open_listen_line("telnet:listen:127.0.0.1:" + std::to_string(port), port);
        ASSERT_GE(client, 0);
        read_some(client, 9);
        EXPECT_FALSE(com_charset_hint().settled);
        write_all(client, c.client_first);
        if (!c.door_request.empty()) {
            EXPECT_EQ(read_some(client, c.door_request.size()), c.door_request);
        }
        write_all(client, c.client_answer);
        if (!c.door_reply.empty()) {
            std::string got = read_some(client, 3 + c.door_reply.size());
            EXPECT_NE(got.find(c.door_reply), std::string::npos) << got;
        }
        auto end = Clock::now() + std::chrono::seconds(5);
        while (!com_charset_hint().settled && Clock::now() < end) {
            platform::clock().wake_after(10);
            give_up_time_slice();
        }
        platform::LineCharsetHint hint = com_charset_hint();
        EXPECT_TRUE(hint.settled);
        EXPECT_EQ(hint.charset, c.charset);
        EXPECT_FALSE(hint.serial_port);
        EXPECT_EQ(serial().rx.count, 0);  // the negotiation never reaches the door as keys
        ::close(client);
        close_line();
    }
}

// A pty pair stands for a null-modem cable: raw bytes both ways, and the
// other end letting go is a lost carrier.
TEST_F(HostLineTest, PtyPairIsANullModemCable) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    open_com1(name);
    EXPECT_TRUE(carrier_present());
    EXPECT_FALSE(modem_on_line());  // no modem lines: no modem to wait for or command
    com_write("over the cable\r\n");
    EXPECT_EQ(read_some(master, 16), "over the cable\r\n");
    // No line discipline in between: Ctrl-C, CR NUL, CR LF and 255 as they are.
    const std::string bytes("\x03q\r\0\r\n\xFF", 7);
    write_all(master, bytes);
    std::string got;
    while (got.size() < bytes.size()) got += char(com_read());
    EXPECT_EQ(got, bytes);
    com_write("\xFF\x80");
    EXPECT_EQ(read_some(master, 2), "\xFF\x80");
    ::close(slave);  // the door holds its own descriptor
    ::close(master);
    auto end = Clock::now() + std::chrono::seconds(5);
    while (carrier_present() && Clock::now() < end) give_up_time_slice();
    EXPECT_FALSE(carrier_present());
    EXPECT_TRUE(carrier_known_gone());
}

// A port whose COMn is not set has nothing wired to it: no carrier.
TEST_F(HostLineTest, APortWithoutALineHasNoCarrier) {
    m.unset_env("COM1");
    hw = platform::host::make_host_hardware();
    platform::set_hardware(hw.get());
    serial().com_port = 1;
    com_open();
    EXPECT_FALSE(carrier_present());
    com_write("into the void");
    com_wait_sent();
}

// fd:N names a descriptor the board handed down; one the door opened
// itself (open now, but not when the process started) is refused as the
// sysop's mistake instead of being taken as the caller.
TEST_F(HostLineTest, AnFdLineRefusesADescriptorTheDoorOpenedItself) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string name = std::to_string(pair[0]);
    platform::set_clock(sim_clock);  // the fatal report's pause passes at once
    m.set_env("COM1", "fd:" + name);
    hw = platform::host::make_host_hardware();
    platform::set_hardware(hw.get());
    serial().com_port = 1;
    EXPECT_EQ(test_support::exit_code_of([] { com_open(); }), 99);
    EXPECT_NE(local_text().find("Line COM1=fd:" + name + ": descriptor " + name + " is not open"), std::string::npos)
        << local_text();
    ::close(pair[0]);
    ::close(pair[1]);
}

// The setting in the fatal report stands as the sysop wrote it, whatever
// it holds: it is never read as colour codes or macros.
TEST_F(HostLineTest, AFailedLineIsReportedWithItsSettingAsWritten) {
    platform::set_clock(sim_clock);  // the fatal report's pause passes at once
    m.set_env("COM1", "/NO/SUCH/@X0C$NODE$@USER@");
    hw = platform::host::make_host_hardware();
    platform::set_hardware(hw.get());
    serial().com_port = 1;
    EXPECT_EQ(test_support::exit_code_of([] { com_open(); }), 99);
    EXPECT_NE(local_text().find("Line COM1=/NO/SUCH/@X0C$NODE$@USER@: cannot open: "), std::string::npos)
        << local_text();
}

// The FOSSIL driver serves the same lines.
TEST_F(HostLineTest, FossilDriverOnAHostLine) {
    int pair[2];
    start_state().use_fossil = true;
    ASSERT_NO_FATAL_FAILURE(open_socket_line(pair));
    ASSERT_TRUE(serial().fossil_open_flag);
    std::string text(5000, 'f');
    com_write(text);
    com_wait_sent();
    EXPECT_EQ(read_some(pair[1], text.size()), text);
    write_all(pair[1], "z");
    EXPECT_EQ(com_read(), 'z');
    ::close(pair[1]);
    EXPECT_EQ(com_read(), 227);
    close_line();  // the door lets go of the descriptor before the test closes it
    ::close(pair[0]);
}

}  // namespace
