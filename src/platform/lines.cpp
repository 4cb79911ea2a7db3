// The host's serial hardware: what each COM port is wired to (environment
// COMn: a device path, fd:N, tcp:HOST:PORT, listen:HOST:PORT, stdio, with
// telnet: before fd:, listen: or stdio), and who serves those lines: moves
// their bytes between the descriptors and the emulated UARTs and FOSSIL
// driver, and runs the interrupt handler the UARTs ask for.
//
// The door's main thread serves the lines within its own wait: their
// descriptors are in the same poll(2) as the keyboard's, so a caller's key
// wakes the door directly, its echo is written before the door sleeps
// again, and what the door sent in a burst leaves in one write.  The
// hardware thread is the stand-in for a door that is busy: when the door
// has not come back to its wait within busy_service_ms, the thread's timer
// fires and it serves the lines (the caller's bytes read and the handler
// run, output written) until the door waits again.  The timer is set only
// while there is work for the lines that the door has not done: output or
// a hang-up it left behind, or a wake it did not answer.  Neither wakes
// the other otherwise.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/charset.h"
#include "platform/direct_calls.h"
#include "platform/host_lines.h"
#include "platform/host_services.h"
#include "platform/host_wait.h"
#include "platform/pc_hardware.h"
#include "platform/platform.h"
#include "platform/key_path.h"

#ifdef HAVE_LIBTELNET
#include <libtelnet.h>
#endif

namespace platform::host {

namespace {

constexpr std::size_t out_capacity = 65536;
// A burst the door is still making is written once this much has gathered
// (or when the door waits with nothing more to do, or the descriptor takes
// more after it was full); no more than this (an echo, a prompt) is written
// as soon as the door waits.
constexpr std::size_t big_write = 32768;
constexpr std::size_t small_write = 512;
constexpr int modem_poll_ms = 200;     // how often a real serial port's modem lines are read
constexpr int hang_up_flush_ms = 2000; // what is still queued when DTR drops may take this long
constexpr int exit_flush_ms = 3000;    // and this long when the door ends
constexpr int closing_poll_ms = 50;    // how often a line that is hanging up is looked at
// How long output the door has queued may wait for the door's own next
// wait before the hardware thread sends it.
constexpr int busy_service_ms = 10;

// The shorter of two poll time-outs (-1: none).
int shorter(int a, int b) { return a < 0 ? b : (b < 0 || a < b ? a : b); }

// Set in the hardware thread: it takes an interrupt only when the CPU is
// free, so that a door holding interrupts off never blocks it.
thread_local bool t_hardware_thread = false;

// A descriptor that never blocks.
void set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Splits "HOST:PORT" (HOST may be "[v6]" or empty); why it names no
// address a caller can reach, or empty.  A port in figures must be 1 to
// 65535: the system takes 0 as "any port" and a larger figure as another
// port.
std::string split_host_port(const std::string& text, std::string& host, std::string& port) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) return "needs HOST:PORT";
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (port.find_first_not_of("0123456789") != std::string::npos) return {};  // a service name
    long value = 0;
    for (char c : port) value = std::min(value * 10 + (c - '0'), 100000L);
    if (value < 1 || value > 65535) return "port " + port + " is out of range (1 to 65535)";
    return {};
}

// Why a line cannot speak telnet: the protocol is spoken on a stream, and a
// terminal (a serial port, a pseudo-terminal) has the terminal's own.
constexpr const char* telnet_on_a_terminal = "telnet: is spoken on a socket or pipes, not on a terminal";

// No delay for small writes, and a caller whose side vanished without a
// word is found out (the carrier drops): on a TCP socket only, which a
// Unix socket is not.
void set_tcp_options(int fd) {
    int protocol = 0;
    socklen_t length = sizeof protocol;
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_TCP) return;
    int one = 1, idle = 60, interval = 10, count = 6;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// A line to the local screen of the sysop, straight on the console.
void console_note(const std::string& text) {
    Console& c = console();
    c.write(text);
    c.write("\r\n");
    c.flush();
}

// A COMn value with telnet: taken off; telnet says whether it was there.
std::string_view without_telnet(std::string_view setting, bool& telnet) {
    telnet = setting.starts_with("telnet:");
    if (telnet) setting.remove_prefix(7);
    return setting;
}

// Whether a COMn value (telnet: taken off) names the door's standard input
// and output.
bool names_stdio(std::string_view setting) { return setting == "stdio"; }

#ifdef HAVE_LIBTELNET
const telnet_telopt_t telnet_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {telnet_charset_option, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
#endif

// The far side of one COM port.
struct HostLine {
    enum class Kind { device, fd, tcp, listen, stdio };
    Kind kind = Kind::device;
    bool telnet = false;
    std::string where;     // the path, the descriptor number or HOST:PORT
    int descriptor = -1;   // fd:N's N
    std::string host;      // tcp: and listen:'s HOST and PORT
    std::string service;
    std::string setting;      // COMn as the door found it
    ComPort* port = nullptr;

    int fd = -1;
    int out_fd = -1;             // written to instead of fd (stdio: standard output)
    bool owned = true;           // the door made this descriptor (not fd:N)
    bool is_socket = false;
    bool network_stream = false; // a socket or a pipe: line ends folded, telnet spoken when asked
    int saved_flags[2] = {-1, -1};  // stdio: the file status flags of standard input and output
    bool modem_ioctls = false;   // a real serial port: DCD, CTS ... from the modem lines
    bool termios_saved = false;
    termios saved_termios{};
    bool ready = false;          // opened; the thread serves it (device lock)
    bool dead = false;           // nothing more to read or write
    bool closing = false;        // DTR dropped: flush, then close
    bool shut = false;           // our side of the connection is shut
    uint64_t close_deadline = 0;
    bool last_dtr = false;
    bool last_rts = false;

    // Encoded bytes for the descriptor: out_first up to out_end of out,
    // whose size only grows (to the most the queue has held), so that an
    // echo neither grows nor fills it again.
    std::vector<uint8_t> out;
    std::size_t out_first = 0;
    std::size_t out_end = 0;
    bool send_now = false;     // this service pass writes whatever is queued
    bool out_blocked = false;  // the descriptor took no more at the last write
    bool cr_seen = false;        // network: a CR whose NUL or LF is to be swallowed
    int mark_state = 0;          // device: the PARMRK escape in progress
    Utf8Reader utf8_in;          // a UTF-8 caller's character in progress
#ifdef HAVE_LIBTELNET
    telnet_t* tn = nullptr;
    TelnetCharsetNegotiation charset_talk;
#endif

    int write_fd() const { return out_fd >= 0 ? out_fd : fd; }

    std::size_t out_pending() const { return out_end - out_first; }
    std::size_t out_free() const { return out_pending() < out_capacity ? out_capacity - out_pending() : 0; }
    // Before n more bytes join the queue: what went out already is dropped
    // from the front before the queue grows past its limit.
    KEY_PATH void make_room(std::size_t n) {
        if (out_first > 0 && (out_first == out_end || out_first + n > out_capacity)) {
            std::memmove(out.data(), out.data() + out_first, out_end - out_first);
            out_end -= out_first;
            out_first = 0;
        }
        if (out.size() < out_end + n) out.resize(out_end + n);
    }
    // Bytes for the descriptor, after the ones still waiting.
    KEY_PATH void append_out(const char* data, std::size_t n) {
        if (n == 0) return;
        make_room(n);
        std::memcpy(out.data() + out_end, data, n);
        out_end += n;
    }
    // Up to n of the door's bytes from the line straight into the queue
    // (the queue grows by what the line holds, not by n: an echo is a byte).
    KEY_PATH void take_from(LineState& line, std::size_t n) {
        if (n > line.tx_size()) n = line.tx_size();
        if (n == 0) return;
        make_room(n);
        out_end += line.tx_take(out.data() + out_end, n);
    }
    // How many bytes may be read from the descriptor now: as many as the
    // line has room for, and on a telnet line no more than the outgoing
    // queue has room for, since every telnet command read may be answered
    // (an answer is never longer than the command).  A caller who sends
    // commands and never reads what comes back is not read any further
    // until the answers have gone out.
    std::size_t read_room() const {
        std::size_t room = port->line.rx_free();
#ifdef HAVE_LIBTELNET
        if (tn != nullptr && out_free() < room) room = out_free();
#endif
        return room;
    }
    // A byte the caller sent on a network line: CR NUL and CR LF (how a
    // client ends a line) arrive as one CR.
    KEY_PATH void deliver_from_network(uint8_t b) {
        if (cr_seen && (b == 0 || b == '\n')) {
            cr_seen = false;
            return;
        }
        cr_seen = b == '\r';
        port->line.deliver(b);
    }
    // Every byte the caller sent, once the descriptor's own coding (telnet,
    // a tty's error marks) is undone: on a UTF-8 line the character comes
    // back in code page 437, then a network line folds its line ends.
    KEY_PATH void from_caller(uint8_t b, uint8_t errors = 0) {
        if (port->charset == LineCharset::utf8) {
            if (errors != 0) {
                utf8_in.reset();
            } else {
                int c = utf8_in.take(b);
                if (c < 0) return;
                b = uint8_t(c);
            }
        }
        if (network_stream)
            deliver_from_network(b);
        else
            port->line.deliver(b, errors);
    }
#ifdef HAVE_LIBTELNET
    // A CHARSET subnegotiation of the client's: what it settles is kept
    // for the door, and what it asks is answered.
    void take_charset_subnegotiation(std::string_view payload) {
        TelnetCharsetAnswer answer = charset_talk.take(payload);
        if (answer.settled) {
            port->charset_settled = true;
            port->settled_charset = answer.charset;
        }
        if (!answer.reply.empty())
            telnet_subnegotiation(tn, telnet_charset_option, answer.reply.data(), answer.reply.size());
    }
#endif
};

#ifdef HAVE_LIBTELNET
// libtelnet's events: data from the caller, bytes to send.
void telnet_event(telnet_t*, telnet_event_t* ev, void* user) {
    HostLine& h = *static_cast<HostLine*>(user);
    switch (ev->type) {
        case TELNET_EV_DATA:
            for (std::size_t i = 0; i < ev->data.size; ++i) h.from_caller(uint8_t(ev->data.buffer[i]));
            break;
        case TELNET_EV_SEND: h.append_out(ev->data.buffer, ev->data.size); break;
        case TELNET_EV_DO:
            // The client lets the door ask for its character set.
            if (ev->neg.telopt == telnet_charset_option) {
                std::string request = h.charset_talk.request();
                telnet_subnegotiation(h.tn, telnet_charset_option, request.data(), request.size());
            }
            break;
        case TELNET_EV_SUBNEGOTIATION:
            if (ev->sub.telopt == telnet_charset_option)
                h.take_charset_subnegotiation(std::string_view(ev->sub.buffer, ev->sub.size));
            break;
        default: break;
    }
}
#endif

class HostHardware : public PcHardware, public WaitPartner {
public:
    HostHardware() : PcHardware(false) {
        for (int n = 1; n <= 8; ++n) {
            char name[8];
            std::snprintf(name, sizeof name, "COM%d", n);
            std::optional<std::string_view> value = env().get(name);
            if (!value || value->empty()) continue;
            HostLine& h = lines_[n - 1];
            h.setting = std::string(*value);
            std::string setting(without_telnet(*value, h.telnet));
            if (setting.rfind("fd:", 0) == 0) {
                h.kind = HostLine::Kind::fd;
                h.where = setting.substr(3);
            } else if (setting.rfind("tcp:", 0) == 0) {
                h.kind = HostLine::Kind::tcp;
                h.where = setting.substr(4);
            } else if (setting.rfind("listen:", 0) == 0) {
                h.kind = HostLine::Kind::listen;
                h.where = setting.substr(7);
            } else if (names_stdio(setting)) {
                h.kind = HostLine::Kind::stdio;
            } else {
                h.kind = HostLine::Kind::device;
                h.where = setting;
            }
            ComPort& p = ports_[n - 1];
            p.has_line = true;
            h.port = &p;
            configured_[n - 1] = true;
        }
    }

    ~HostHardware() override { shut_down(); }

    // Flushes what is queued for every caller (within a bounded time),
    // closes what the door opened and stops the thread.  After a board's
    // hang-up signal, which counts as a lost carrier, nothing more goes out.
    void shut_down() {
        // An end that came with interrupts disabled must not keep the
        // flush from running what the UART asks for.
        enable();
        if (thread_.joinable() && !process().hang_up_signalled()) flush_lines(0, monotonic_ms() + exit_flush_ms);
        stop_thread();
        remove_wait_partner(this);
        for (HostLine& h : lines_) finish_line(h);
    }

protected:
    // Opens what COMn names, at the first use of port n, and lets the thread serve it.
    void open_line(ComPort& p) override {
        int n = p.number;
        if (n < 1 || n > 8 || !configured_[n - 1]) return;
        HostLine& h = lines_[n - 1];
        std::string fault = setting_fault(h);
        if (!fault.empty()) {
            fail(h, std::move(fault));
            return;
        }
        switch (h.kind) {
            case HostLine::Kind::device: open_device(h); break;
            case HostLine::Kind::fd: open_inherited(h); break;
            case HostLine::Kind::tcp: open_tcp(h); break;
            case HostLine::Kind::listen: open_listen(h); break;
            case HostLine::Kind::stdio: open_stdio(h); break;
        }
        if (h.fd < 0) return;
#ifdef HAVE_LIBTELNET
        if (h.telnet && h.network_stream) {
            h.tn = telnet_init(telnet_options, telnet_event, 0, &h);
            DeviceGuard lock(device_);
            if (h.tn != nullptr) {
                telnet_negotiate(h.tn, TELNET_WILL, TELNET_TELOPT_ECHO);
                telnet_negotiate(h.tn, TELNET_WILL, TELNET_TELOPT_SGA);
                telnet_negotiate(h.tn, TELNET_WILL, telnet_charset_option);
            }
        }
#endif
        {
            DeviceGuard lock(device_);
            h.ready = true;
            opened_[opened_count_++] = &h;
        }
        start_thread();
    }

    // An external program's turn on port n's line: what is queued goes out
    // first (for as long as at the door's end), then neither thread touches
    // the descriptor and it blocks again, as programs expect of their
    // standard input and output.
    void lend_line(int n) override {
        if (n < 1 || n > 8 || !configured_[n - 1]) return;
        HostLine& h = lines_[n - 1];
        flush_lines(n, monotonic_ms() + exit_flush_ms);
        PcHardware::lend_line(n);
        DeviceGuard lock(device_);
        if (h.fd >= 0 && !h.dead) {
            for (int fd : {h.fd, h.out_fd}) {
                int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
                if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            }
        }
    }

    // The door has the line again and serves it from here on.
    void take_line_back(int n) override {
        if (n < 1 || n > 8 || !configured_[n - 1]) return;
        HostLine& h = lines_[n - 1];
        {
            DeviceGuard lock(device_);
            if (h.fd >= 0) set_nonblocking(h.fd);
            if (h.out_fd >= 0) set_nonblocking(h.out_fd);
        }
        PcHardware::take_line_back(n);
    }

    // The line lent just now, for the program that is to get it.
    LentLine lent() {
        DeviceGuard lock(device_);
        LentLine out;
        for (HostLine& h : lines_) {
            if (h.port == nullptr || !h.port->lent || h.fd < 0 || h.dead) continue;
            out.fd = h.fd;
            out.out_fd = h.write_fd();
            out.variable = "COM" + std::to_string(h.port->number);
            if (h.kind == HostLine::Kind::device)
                out.value = h.setting;
            else
                out.value = std::string(h.telnet ? "telnet:" : "") +
                            (h.kind == HostLine::Kind::stdio ? "stdio" : "fd:0");
            break;
        }
        return out;
    }

    // A port access left output or a modem-control change behind while the
    // door is away from its wait: the thread's timer is set, so that the
    // work is carried out even if the door stays busy.  What the door sends
    // in answer to what woke it (an echo, the cursor placed, the digit and
    // the cursor back) goes out when the door waits again, all of it in
    // one write.
    KEY_PATH void line_work_locked(ComPort& p) override {
        if (main_waiting_ || armed_ || !thread_.joinable()) return;
        int n = p.number;
        if (n < 1 || n > 8 || !lines_[n - 1].ready) return;
        if (port_work_locked(lines_[n - 1])) start_timer_locked();
    }

    // The door's wait begins: the hardware thread stands aside, what the
    // door queued while it ran goes out now, and the lines' descriptors join
    // the wait's poll.
    KEY_PATH int before_wait(pollfd* fds, int room, int& timeout_ms, bool& ready) override {
        bool stand_aside;
        {
            DeviceGuard lock(device_);
            main_waiting_ = true;
            stand_aside = serving_;
            serving_ = false;
            // What the thread moved while the door was busy (the door may
            // have looked before it came): the wait must not sleep on it.
            if (progress_ != progress_seen_) ready = true;
            progress_seen_ = progress_;
        }
        if (stand_aside) poke();
        if (service_pass(nullptr, nullptr, 0, false)) ready = true;
        DeviceGuard lock(device_);
        // The door is about to sleep: what it queued goes out now, and the
        // thread's timer is not needed while the door serves its lines.  A
        // little output (an echo) goes out at once all the same.
        if (!ready) {
            send_queued_locked(0);
            disarm_locked();
        } else {
            send_queued_locked(small_write);
        }
        // A door that sleeps now answers what wakes it.
        answering_ = !ready;
        main_watched_ = watch_lines_locked(fds, main_index_, room < 16 ? room : 16, timeout_ms);
        return main_watched_;
    }

    // The door's wait has ended: what poll found is served, and the
    // thread's timer is set, so that the lines are served (what the caller
    // sends read and answered, what waits for the caller written) should
    // the door stay away from its wait.  A door woken to answer (a key to
    // echo) sets it only once it leaves work behind: the first port access
    // that leaves output or a hang-up sets it (line_work_locked), and the
    // door's next wait writes the answer and stops it again.
    // A wait that did not sleep and found none of the lines' descriptors
    // ready has nothing for another pass: the one before it has just run,
    // and neither the hardware thread nor time moved the lines since.
    KEY_PATH bool after_wait(const pollfd* fds, int count, bool slept) override {
        int watched = count < main_watched_ ? count : main_watched_;
        bool any_ready = false;
        for (int i = 0; i < watched; ++i)
            if (fds[i].revents != 0) any_ready = true;
        bool seen = slept || any_ready ? service_pass(fds, main_index_, watched, false) : false;
        DeviceGuard lock(device_);
        main_waiting_ = false;
        if (!answering_ || lines_work_locked()) start_timer_locked();
        return seen;
    }

private:
    // ---- opening the lines (main thread, before the thread serves them)

    // The setting could not give a line: why, for the door's report.
    static void fail(HostLine& h, std::string reason) { h.port->fault = std::move(reason); }

    // What a setting shows wrong by itself, before anything is opened; the
    // reason, or empty.  fd: needs a descriptor number, tcp: and listen:
    // an address, and telnet: a line that is no device.
    static std::string setting_fault(HostLine& h) {
        switch (h.kind) {
            case HostLine::Kind::device:
                if (h.telnet) return telnet_on_a_terminal;
                break;
            case HostLine::Kind::fd: {
                char* end = nullptr;
                long n = std::strtol(h.where.c_str(), &end, 10);
                if (end == h.where.c_str() || *end != '\0' || n < 0 || n > INT_MAX) return "fd: needs a descriptor number";
                h.descriptor = int(n);
                break;
            }
            case HostLine::Kind::tcp:
            case HostLine::Kind::listen: {
                std::string fault = split_host_port(h.where, h.host, h.service);
                if (!fault.empty()) return (h.kind == HostLine::Kind::tcp ? "tcp: " : "listen: ") + fault;
                break;
            }
            case HostLine::Kind::stdio: break;
        }
        return {};
    }

    // The line is up: DCD, CTS and DSR on.  A real serial port's modem
    // lines are read afterwards.
    void connected(HostLine& h, bool network) {
        DeviceGuard lock(device_);
        LineState& line = h.port->line;
        line.network = network;
        line.modem = h.modem_ioctls;
        line.cts = true;
        line.dsr = true;
        line.set_connected(true);
        line.dcd = true;
        h.last_dtr = line.dtr;
        h.last_rts = line.rts;
    }

    // A tty: raw, 8-bit, errors marked, no hang-up on close, the modem
    // lines read when the driver has them.
    void setup_tty(HostLine& h) {
        termios t{};
        if (::tcgetattr(h.fd, &t) == 0) {
            h.saved_termios = t;
            h.termios_saved = true;
            t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IGNPAR);
            t.c_iflag |= PARMRK | INPCK;
            t.c_oflag &= ~tcflag_t(OPOST);
            t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            t.c_cflag |= CREAD | CLOCAL;
            t.c_cflag &= ~tcflag_t(HUPCL | CRTSCTS);
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            ::tcsetattr(h.fd, TCSANOW, &t);
        }
        int bits = 0;
        h.modem_ioctls = ::ioctl(h.fd, TIOCMGET, &bits) == 0;
        connected(h, !h.modem_ioctls);
        if (h.modem_ioctls) {
            DeviceGuard lock(device_);
            read_modem_lines(h);
        }
    }

    // A device path: a serial port or a tty.
    void open_device(HostLine& h) {
        h.fd = ::open(h.where.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (h.fd < 0) {
            fail(h, std::string("cannot open: ") + std::strerror(errno));
            return;
        }
        setup_tty(h);
    }

    // fd:N, a tty or a socket the board handed down.
    void open_inherited(HostLine& h) {
        // Open as the process started: a descriptor the door opened itself
        // (a file, its terminal) is no caller's line.
        if (!process().inherited_descriptor(h.descriptor)) {
            fail(h, "descriptor " + h.where + " is not open");
            return;
        }
        DescriptorKind kind = descriptor_kind(h.descriptor);
        if (kind != DescriptorKind::terminal && kind != DescriptorKind::socket) {
            fail(h, "descriptor " + h.where + " is neither a socket nor a terminal");
            return;
        }
        if (kind == DescriptorKind::terminal && h.telnet) {
            fail(h, telnet_on_a_terminal);
            return;
        }
        h.fd = h.descriptor;
        h.owned = false;
        set_nonblocking(h.fd);
        if (kind == DescriptorKind::terminal)
            setup_tty(h);
        else
            serve_stream(h);
    }

    // stdio: the caller is the door's standard input and output, a
    // pseudo-terminal (as a tty), a pair of pipes or a socket.  The door
    // reads descriptor 0 and writes 1, and puts their modes back when it
    // lets go of them.
    void open_stdio(HostLine& h) {
        // Open as the process started, not taken since by one of the door's own.
        if (!process().inherited_descriptor(0) || !process().inherited_descriptor(1)) {
            fail(h, "standard input or output is not open");
            return;
        }
        bool terminal = descriptor_kind(0) == DescriptorKind::terminal;
        if (h.telnet && (terminal || descriptor_kind(1) == DescriptorKind::terminal)) {
            fail(h, telnet_on_a_terminal);
            return;
        }
        h.fd = 0;
        h.out_fd = 1;
        h.owned = false;
        h.saved_flags[0] = ::fcntl(0, F_GETFL);
        h.saved_flags[1] = ::fcntl(1, F_GETFL);
        set_nonblocking(0);
        set_nonblocking(1);
        if (terminal)
            setup_tty(h);
        else
            serve_stream(h);
    }

    // Standard input and output as the door found them.
    static void restore_stdio(HostLine& h) {
        if (h.termios_saved) ::tcsetattr(0, TCSANOW, &h.saved_termios);
        h.termios_saved = false;
        for (int i = 0; i < 2; ++i)
            if (h.saved_flags[i] >= 0) ::fcntl(i, F_SETFL, h.saved_flags[i]);
    }

    // tcp:HOST:PORT, a connection out.
    void open_tcp(HostLine& h) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        int found = ::getaddrinfo(h.host.c_str(), h.service.c_str(), &hints, &list);
        if (found != 0) {
            fail(h, std::string("no such address: ") + ::gai_strerror(found));
            return;
        }
        int error = 0;
        for (addrinfo* a = list; a != nullptr && h.fd < 0; a = a->ai_next) {
            int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                error = errno;
                continue;
            }
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
                h.fd = fd;
            } else {
                error = errno;
                ::close(fd);
            }
        }
        ::freeaddrinfo(list);
        if (h.fd < 0) {
            fail(h, std::string("cannot connect: ") + std::strerror(error));
            return;
        }
        serve_stream(h);
    }

    // Every line on a stream, whoever made it (the door's own connection, a
    // socket the board handed down, standard input and output on a socket
    // or on pipes), is made ready here: its descriptors never block, and a
    // TCP socket gets the options of set_tcp_options.
    void serve_stream(HostLine& h) {
        bool sockets = true;
        for (int fd : {h.fd, h.out_fd}) {
            if (fd < 0) continue;
            set_nonblocking(fd);
            if (descriptor_kind(fd) == DescriptorKind::socket)
                set_tcp_options(fd);
            else
                sockets = false;
        }
        h.is_socket = sockets;
        h.network_stream = true;
        connected(h, true);
    }

    // Takes the one caller when the listening socket is ready.
    static void accept_ready(void* context) {
        auto* state = static_cast<std::pair<int, int>*>(context);
        int fd = ::accept4(state->first, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) state->second = fd;
    }

    // The socket that listens for the caller.  HOST empty or "*" is every
    // address of both families: one IPv6 socket that also takes IPv4
    // callers, or an IPv4 one where the machine has no IPv6.  -1, with the
    // reason noted, when none can be had.
    int listening_socket(HostLine& h) {
        const std::string& host = h.host;
        bool every = host.empty() || host == "*";
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* list = nullptr;
        int found = ::getaddrinfo(every ? nullptr : host.c_str(), h.service.c_str(), &hints, &list);
        if (found != 0) {
            fail(h, std::string("no such address: ") + ::gai_strerror(found));
            return -1;
        }
        // Every address: the IPv6 one first, so that it can take both.
        std::vector<addrinfo*> order;
        for (addrinfo* a = list; a != nullptr; a = a->ai_next)
            if (!every || a->ai_family == AF_INET6) order.push_back(a);
        if (every)
            for (addrinfo* a = list; a != nullptr; a = a->ai_next)
                if (a->ai_family != AF_INET6) order.push_back(a);
        int lfd = -1;
        int error = 0;
        for (addrinfo* a : order) {
            int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                if (error == 0) error = errno;
                continue;
            }
            int one = 1, zero = 0;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (every && a->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
            if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1) == 0) {
                lfd = fd;
                break;
            }
            if (error == 0 || error == EAFNOSUPPORT) error = errno;
            ::close(fd);
        }
        ::freeaddrinfo(list);
        if (lfd < 0) fail(h, std::string("cannot listen: ") + std::strerror(error));
        return lfd;
    }

    // Waits for one caller; a hang-up signal ends the wait with no caller.
    void open_listen(HostLine& h) {
        int lfd = listening_socket(h);
        if (lfd < 0) return;
        set_nonblocking(lfd);
        console_note("Waiting for a caller on " + h.where + " ...");
        std::pair<int, int> state{lfd, -1};
        add_wake_source(lfd, accept_ready, &state);
        while (state.second < 0 && !process().hang_up_signalled()) wait_for_wake(-1);
        remove_wake_source(lfd);
        ::close(lfd);
        if (state.second < 0) return;
        h.fd = state.second;
        serve_stream(h);
    }

    // ---- the hardware thread

    // The hardware thread, started with the first line; from then on the
    // door's wait serves the lines too.
    void start_thread() {
        if (thread_.joinable()) return;
        event_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        stop_.store(false);
        thread_ = std::thread([this] { serve(); });
        add_wait_partner(this, true);
        {
            DeviceGuard lock(device_);
            start_timer_locked();  // the door has not waited yet
        }
        if (this == g_host) add_cleanup(host_line_cleanup);
    }

    // Stops the hardware thread and waits for it.
    void stop_thread() {
        if (!thread_.joinable()) return;
        stop_.store(true);
        poke();
        thread_.join();
        ::close(event_fd_);
        ::close(timer_fd_);
        event_fd_ = timer_fd_ = -1;
    }

    // Wakes the hardware thread.
    void poke() {
        if (event_fd_ < 0) return;
        uint64_t one = 1;
        ssize_t rc = ::write(event_fd_, &one, sizeof one);
        (void)rc;
    }

    // The thread's timer: set to fire once busy_service_ms from now, or
    // stopped; device lock held.  A timer set less than half that time ago
    // is left as it is: a door that passes through its wait again and again
    // (a long screen going out) would otherwise set it at every pass, one
    // system call for every few kilobytes, and the door that stays away
    // is still served within busy_service_ms.
    void start_timer_locked() {
        if (timer_fd_ < 0) return;
        uint64_t now = monotonic_ms();
        if (armed_ && now - armed_at_ < busy_service_ms / 2) return;
        itimerspec t{};
        t.it_value.tv_nsec = long(busy_service_ms) * 1000000;
        ::timerfd_settime(timer_fd_, 0, &t, nullptr);
        armed_ = true;
        armed_at_ = now;
    }
    void disarm_locked() {
        if (!armed_) return;
        itimerspec t{};
        ::timerfd_settime(timer_fd_, 0, &t, nullptr);
        armed_ = false;
    }

    // A line the machine serves (open, not lent to a program), and one whose
    // descriptor is still there to read and write.
    static bool served(const HostLine& h) { return h.ready && !h.port->lent; }
    static bool live(const HostLine& h) { return served(h) && h.fd >= 0 && !h.dead; }

    // Bytes for the caller somewhere between the door and the descriptor:
    // in the UART's FIFO, in the FOSSIL driver, on the line, in the
    // descriptor's queue; device lock held.
    static bool output_queued_locked(const HostLine& h) {
        const ComPort& p = *h.port;
        if (!p.fossil.active() && !p.uart.transmit_fifo_empty()) return true;
        if (p.fossil.active() && p.fossil.output_pending() > 0) return true;
        return p.line.tx_size() > 0 || h.out_pending() > 0;
    }

    // Whether any served line has work for whoever serves it; device lock held.
    bool lines_work_locked() const {
        for (int i = 0; i < opened_count_; ++i)
            if (port_work_locked(*opened_[i])) return true;
        return false;
    }

    // Work a line has for whoever serves it: output to carry, a hang-up to
    // carry out, a modem-control change for a real port; device lock held.
    static bool port_work_locked(const HostLine& h) {
        if (!served(h)) return false;
        const LineState& line = h.port->line;
        if (output_queued_locked(h) || line.hang_up_requested() || (h.closing && h.fd >= 0)) return true;
        return h.modem_ioctls && (line.dtr != h.last_dtr || line.rts != h.last_rts);
    }

    // What a line's descriptor is to be watched for: input while there is
    // room for it, and room for output once it took no more.
    static short poll_events_locked(const HostLine& h) {
        short events = 0;
        if (h.read_room() > 0) events |= POLLIN;
        if (h.out_blocked) events |= POLLOUT;
        return events;
    }

    // The descriptors of the lines into fds (at most room), with the line of
    // each in index (the line's number plus apart_from_read for the
    // descriptor a line writes to when that is not the one it reads);
    // lines that must be looked at by time (a real port's modem lines, a
    // hang-up under way) shorten timeout.  Device lock held.
    static constexpr int apart_from_read = 8;
    KEY_PATH int watch_lines_locked(pollfd* fds, int* index, int room, int& timeout) {
        int n = 0;
        for (int k = 0; k < opened_count_; ++k) {
            HostLine& h = *opened_[k];
            if (!served(h)) continue;
            if (h.closing && h.fd >= 0) timeout = shorter(timeout, closing_poll_ms);
            if (!live(h) || n + 2 > room) continue;
            int line = int(&h - lines_);
            short events = poll_events_locked(h);
            if (h.out_fd >= 0) {
                // The output side is watched only once it took no more.
                if (events & POLLOUT) {
                    fds[n] = pollfd{h.out_fd, POLLOUT, 0};
                    index[n++] = line + apart_from_read;
                }
                events = short(events & ~POLLOUT);
            }
            fds[n] = pollfd{h.fd, events, 0};
            index[n++] = line;
            if (h.modem_ioctls) timeout = shorter(timeout, modem_poll_ms);
        }
        return n;
    }

    // Moves every served line's bytes along once: the modem lines and DTR
    // followed, the UART and the FOSSIL driver pumped, the descriptor
    // written, a hang-up carried on; device lock held.  True when something
    // the door can see changed: bytes from the caller in the UART or the
    // FOSSIL driver, a modem signal, the FOSSIL driver's output moving, or
    // the UART's transmitter emptying where no interrupt tells of it (a
    // door that polls; with the interrupt, the handler's moves count).
    KEY_PATH bool move_lines_locked(bool read_modem) {
        bool seen = false;
        for (int i = 0; i < opened_count_; ++i) {
            HostLine& h = *opened_[i];
            if (!served(h)) continue;
            if (live(h)) {
                if (read_modem && h.modem_ioctls) read_modem_lines(h);
                follow_dtr(h);
            }
            Moved m = pump_port_locked(*h.port);
            // What the descriptor's queue took from the line makes room for
            // what the UART or the FOSSIL driver still holds.
            if (live(h) && write_line(h)) {
                Moved again = pump_port_locked(*h.port);
                m.sent |= again.sent;
                m.fossil |= again.fossil;
            }
            finish_hang_up(h);
            bool told = (h.port->uart.interrupt_enable() & 0x02) != 0;
            if (m.received || m.signals || m.fossil || (m.sent && !told)) seen = true;
        }
        return seen;
    }

    // Writes what every line has queued, or only where at most `most` bytes
    // are (0: any amount); device lock held.
    KEY_PATH void send_queued_locked(std::size_t most) {
        for (int i = 0; i < opened_count_; ++i) {
            HostLine& h = *opened_[i];
            if (!live(h) || h.out_pending() == 0 || (most != 0 && h.out_pending() > most)) continue;
            send_line_locked(h);
        }
    }

    // Writes what one line has queued now, however little; device lock held.
    KEY_PATH void send_line_locked(HostLine& h) {
        bool pass_sends = h.send_now;  // a service pass that sends everything stays one
        h.send_now = true;
        write_line(h);
        h.send_now = pass_sends;
    }

    // One pass of the line work in the calling thread (the door's main
    // thread in its wait, or the hardware thread while the door is busy):
    // what the callers sent read in (from the descriptors poll found ready
    // in fds; none when nfds is 0), bytes moved through the UARTs and the
    // FOSSIL driver, the interrupts they raise run where this thread may
    // take them, and what is queued for the callers encoded for their
    // descriptors.  While it runs the transmitters hand their bytes on at
    // once, so that the handler fills the FIFO again and again.  What is
    // queued is written when send is set, when poll found the descriptor
    // writable, or once big_write bytes have gathered; otherwise a burst
    // the door is still making gathers for one large write.  True when
    // something the door can see changed.
    KEY_PATH bool service_pass(const pollfd* fds, const int* index, int nfds, bool send) {
        bool seen = false;
        uint32_t moves_before = 0;
        {
            DeviceGuard lock(device_);
            ++servicing_;
            for (int i = 0; i < opened_count_; ++i) opened_[i]->send_now = send;
            for (int i = 0; i < nfds; ++i) {
                bool write_side = index[i] >= apart_from_read;
                HostLine& h = lines_[write_side ? index[i] - apart_from_read : index[i]];
                if (!live(h)) continue;
                short ready = fds[i].revents;
                if (!write_side && (ready & (POLLIN | POLLHUP | POLLERR)) != 0) read_line(h);
                // A write side that took more (or went away, which the write finds out).
                if ((ready & POLLOUT) != 0 || (write_side && ready != 0)) h.send_now = true;
            }
            seen = move_lines_locked(true);
            moves_before = data_moves_;
        }
        for (int round = 0; round < 64; ++round) {
            bool ran = false;
            for (int runs = 0; runs < 100000 && interrupt_due() && interrupts_enabled(); ++runs) {
                if (!run_interrupt(!t_hardware_thread)) break;
                ran = true;
            }
            if (!ran) break;
            DeviceGuard lock(device_);
            if (move_lines_locked(false)) seen = true;
        }
        DeviceGuard lock(device_);
        for (int i = 0; i < opened_count_; ++i) opened_[i]->send_now = false;
        --servicing_;
        // The handler took bytes from the UART or gave it some: the rings changed.
        return seen || data_moves_ != moves_before;
    }

    // Serves the lines in the calling thread until what is queued for the
    // callers (on every line, or on port only's) has gone out, or the
    // deadline passes.
    void flush_lines(int only, uint64_t deadline) {
        for (;;) {
            service_pass(nullptr, nullptr, 0, true);
            pollfd fds[8];
            int n = 0;
            {
                DeviceGuard lock(device_);
                for (int i = 0; i < opened_count_; ++i) {
                    HostLine& h = *opened_[i];
                    if (!live(h) || (only != 0 && h.port->number != only) || !output_queued_locked(h)) continue;
                    fds[n++] = pollfd{h.write_fd(), POLLOUT, 0};
                }
            }
            uint64_t now = monotonic_ms();
            if (n == 0 || now >= deadline) return;
            ::poll(fds, nfds_t(n), int(std::min<uint64_t>(deadline - now, closing_poll_ms)));
        }
    }

    // DCD, CTS, DSR and RI of a real serial port.
    void read_modem_lines(HostLine& h) {
        int bits = 0;
        if (::ioctl(h.fd, TIOCMGET, &bits) != 0) return;
        LineState& line = h.port->line;
        bool dcd = (bits & TIOCM_CAR) != 0, cts = (bits & TIOCM_CTS) != 0;
        bool dsr = (bits & TIOCM_DSR) != 0, ri = (bits & TIOCM_RNG) != 0;
        if (dcd != line.dcd || cts != line.cts || dsr != line.dsr || ri != line.ri) {
            line.dcd = dcd;
            line.cts = cts;
            line.dsr = dsr;
            line.ri = ri;
            ++line.changes;
        }
    }

    // DTR and RTS as the door drives them: through the modem lines of a
    // real port; a dropped DTR hangs a network line up.
    KEY_PATH void follow_dtr(HostLine& h) {
        LineState& line = h.port->line;
        if (h.modem_ioctls && (line.dtr != h.last_dtr || line.rts != h.last_rts)) {
            int set = 0, clear = 0;
            (line.dtr ? set : clear) |= TIOCM_DTR;
            (line.rts ? set : clear) |= TIOCM_RTS;
            if (set != 0) ::ioctl(h.fd, TIOCMBIS, &set);
            if (clear != 0) ::ioctl(h.fd, TIOCMBIC, &clear);
        }
        h.last_dtr = line.dtr;
        h.last_rts = line.rts;
        if (line.hang_up_requested() && !h.closing) {
            line.clear_hang_up_request();
            h.closing = true;
            h.close_deadline = monotonic_ms() + hang_up_flush_ms;
        }
    }

    // The connection went away from the far side.
    void lost(HostLine& h) {
        h.dead = true;
        LineState& line = h.port->line;
        line.set_connected(false);
        line.dcd = false;
        ++line.changes;
    }

    // Reads what the caller sent, as far as there is room for it.
    KEY_PATH void read_line(HostLine& h) {
        LineState& line = h.port->line;
        std::size_t room = h.read_room();
        if (room == 0) return;
        char buf[4096];
        std::size_t want = room < sizeof buf ? room : sizeof buf;
        ssize_t n = direct_read(h.fd, buf, want);
        if (n == 0) {
            lost(h);
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) lost(h);
            return;
        }
        if (!line.connected() && line.network) return;  // after a hang-up: the modem no longer listens
#ifdef HAVE_LIBTELNET
        if (h.tn != nullptr) {
            telnet_recv(h.tn, buf, std::size_t(n));
            return;
        }
#endif
        for (ssize_t i = 0; i < n; ++i) {
            uint8_t b = uint8_t(buf[i]);
            if (!h.modem_ioctls && !h.termios_saved) {
                h.from_caller(b);
                continue;
            }
            // A tty marks a byte with a parity or framing error as FF 00 b,
            // a break as FF 00 00, and a real FF as FF FF.
            switch (h.mark_state) {
                case 0:
                    if (b == 0xFF)
                        h.mark_state = 1;
                    else
                        h.from_caller(b);
                    break;
                case 1:
                    if (b == 0x00) {
                        h.mark_state = 2;
                    } else {
                        h.from_caller(b);
                        h.mark_state = 0;
                    }
                    break;
                default:
                    if (b == 0x00)
                        h.from_caller(0, line_break | line_framing);
                    else
                        h.from_caller(b, line_framing);
                    h.mark_state = 0;
                    break;
            }
        }
    }

    // Encodes what the door sent (in the caller's character set; telnet
    // doubles 255) into the descriptor's queue, and writes as much of it as
    // the descriptor takes when this pass sends or a big write has
    // gathered.  True when it took bytes from the line.
    KEY_PATH bool write_line(HostLine& h) {
        LineState& line = h.port->line;
        std::size_t on_line = line.tx_size();
        uint8_t chunk[2048];
        // Room for a chunk grown by either coding (UTF-8 or telnet's doubling).
        char coded[sizeof chunk * utf8_bytes_per_byte];
        bool as_they_are = h.port->charset == LineCharset::cp437;
#ifdef HAVE_LIBTELNET
        as_they_are = as_they_are && h.tn == nullptr;
#endif
        while (line.tx_size() > 0 && h.out_free() >= sizeof coded) {
            if (as_they_are) {
                h.take_from(line, sizeof chunk);
                continue;
            }
            std::size_t n = line.tx_take(chunk, sizeof chunk);
            n = encode_for_caller(h.port->charset, chunk, n, reinterpret_cast<uint8_t*>(coded));
#ifdef HAVE_LIBTELNET
            if (h.tn != nullptr) {
                telnet_send(h.tn, coded, n);
                continue;
            }
#endif
            h.append_out(coded, n);
        }
        if (!h.send_now && h.out_pending() < big_write && line.tx_size() == 0) return line.tx_size() != on_line;
        while (h.out_pending() > 0) {
            const uint8_t* data = h.out.data() + h.out_first;
            ssize_t n = h.is_socket ? direct_send(h.write_fd(), data, h.out_pending(), MSG_NOSIGNAL)
                                    : direct_write(h.write_fd(), data, h.out_pending());
            if (n > 0) {
                h.out_first += std::size_t(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                h.out_blocked = true;
                break;
            }
            if (n < 0 && errno == EINTR) continue;
            lost(h);
            break;
        }
        if (h.out_pending() == 0) h.out_blocked = false;
        if (h.out_first == h.out_end) h.out_first = h.out_end = 0;
        return line.tx_size() != on_line;
    }

    // After DTR dropped on a network line: once the queue is out (or its
    // time is over) our side is shut, and once the caller's side closes too
    // (or a second has passed) the descriptor goes.
    KEY_PATH void finish_hang_up(HostLine& h) {
        if (!h.closing || h.fd < 0) return;
        uint64_t now = monotonic_ms();
        if (!h.shut) {
            if (!h.dead && (h.out_pending() > 0 || h.port->line.tx_size() > 0) && now < h.close_deadline) return;
            h.shut = true;
            while (h.port->line.tx_size() > 0) h.port->line.tx_take();
            h.out_first = h.out_end = 0;
            if (h.is_socket) {
                ::shutdown(h.write_fd(), SHUT_WR);
                h.close_deadline = now + 1000;
                return;
            }
            h.dead = true;  // a tty without modem lines (a pty pair) hangs up by letting go
        }
        if (!h.dead && now < h.close_deadline) return;
        h.dead = true;
        if (h.kind == HostLine::Kind::stdio) {
            let_go_of_stdio(h);
        } else if (h.owned || !h.is_socket) {
            ::close(h.fd);
            h.fd = -1;
        }
    }

    // A stdio line hangs up by letting go of standard input and output:
    // they are put back as they were found and then stand on /dev/null, so
    // that the board sees them closed and no file the door opens later
    // takes their numbers.
    static void let_go_of_stdio(HostLine& h) {
        restore_stdio(h);
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::close(null);
        }
        h.fd = -1;
        h.out_fd = -1;
    }

    // The door is ending: the tty put back, the door's own connection closed.
    void finish_line(HostLine& h) {
#ifdef HAVE_LIBTELNET
        if (h.tn != nullptr) {
            telnet_free(h.tn);
            h.tn = nullptr;
        }
#endif
        if (h.fd < 0) return;
        if (h.kind == HostLine::Kind::stdio) restore_stdio(h);
        if (h.termios_saved) ::tcsetattr(h.fd, TCSANOW, &h.saved_termios);
        if (!h.owned) return;
        if (h.is_socket && !h.dead && !process().hang_up_signalled()) {
            // Our side shut first, the caller's unread bytes taken, so that
            // closing does not reset what is still on its way.
            ::shutdown(h.fd, SHUT_WR);
            uint64_t deadline = monotonic_ms() + 500;
            char buf[512];
            for (;;) {
                uint64_t now = monotonic_ms();
                if (now >= deadline) break;
                pollfd p{h.fd, POLLIN, 0};
                if (::poll(&p, 1, int(deadline - now)) <= 0) break;
                if (::read(h.fd, buf, sizeof buf) <= 0) break;
            }
        }
        ::close(h.fd);
        h.fd = -1;
    }

    // The hardware thread: asleep until its timer fires (the door has been
    // away from its wait for busy_service_ms) or it is poked; then it
    // serves the lines, its poll watching their descriptors too, until the
    // door is back in its wait.
    void serve() {
        t_hardware_thread = true;
        for (;;) {
            pollfd fds[2 + 16];
            int index[16];
            int n = 0;
            int timeout = -1;
            fds[0] = pollfd{event_fd_, POLLIN, 0};
            fds[1] = pollfd{timer_fd_, POLLIN, 0};
            {
                DeviceGuard lock(device_);
                // An interrupt the thread could not take (the door held the
                // CPU) the door takes itself when it lets the CPU go.
                if (serving_ && !main_waiting_) n = watch_lines_locked(fds + 2, index, 16, timeout);
            }
            int rc = ::poll(fds, nfds_t(2 + n), timeout);
            if (rc < 0 && errno != EINTR) break;
            uint64_t count;
            while (::read(event_fd_, &count, sizeof count) > 0) {
            }
            // Looked at once the pokes are taken: the one that asks the
            // thread to stop may come just before they are, and no other
            // would wake it then.
            if (stop_.load()) break;
            bool fired = ::read(timer_fd_, &count, sizeof count) > 0;
            {
                DeviceGuard lock(device_);
                if (fired) armed_ = false;
                if (main_waiting_) {
                    serving_ = false;
                    continue;
                }
                if (fired) serving_ = true;
                if (!serving_) continue;
            }
            if (rc <= 0)
                for (int i = 0; i < n; ++i) fds[2 + i].revents = 0;
            bool seen = service_pass(fds + 2, index, n, true);
            DeviceGuard lock(device_);
            if (seen) ++progress_;
            if (main_waiting_) serving_ = false;
        }
    }

    static void host_line_cleanup();
    static inline HostHardware* g_host = nullptr;
    friend Hardware* platform::host::host_hardware();
    friend LentLine platform::host::lent_line();

    HostLine lines_[8];
    bool configured_[8] = {};
    // The lines opened so far (device lock), in the order they were: the
    // rounds of line work look at no other.
    HostLine* opened_[8] = {};
    int opened_count_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int event_fd_ = -1;
    int timer_fd_ = -1;
    // Who serves the lines (device lock): the door in its wait, the thread
    // while the door is busy; the thread's timer is set; changes the thread
    // made for the door since the door last waited.
    bool main_waiting_ = false;
    bool answering_ = false;  // the door was woken from its sleep: the timer waits for work it leaves
    bool serving_ = false;
    bool armed_ = false;
    uint64_t armed_at_ = 0;  // when the timer was last set (monotonic_ms)
    uint32_t progress_ = 0;
    uint32_t progress_seen_ = 0;
    // The lines' descriptors in the door's current wait (main thread).
    int main_index_[16] = {};
    int main_watched_ = 0;
};

// At the end of the process: the process's own lines flushed and shut.
void HostHardware::host_line_cleanup() {
    if (g_host != nullptr) g_host->shut_down();
}

}  // namespace

KEY_PATH Hardware* host_hardware() {
    static HostHardware* hw = [] {
        HostHardware* h = new HostHardware();  // lives to the end of the process
        HostHardware::g_host = h;
        return h;
    }();
    return hw;
}

std::unique_ptr<Hardware> make_host_hardware() { return std::make_unique<HostHardware>(); }

LentLine lent_line() {
    if (HostHardware::g_host == nullptr) return {};
    return HostHardware::g_host->lent();
}

bool stdio_is_callers_line() {
    for (int n = 1; n <= 8; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "COM%d", n);
        std::optional<std::string_view> value = env().get(name);
        if (!value) continue;
        bool telnet;
        if (names_stdio(without_telnet(*value, telnet))) return true;
    }
    return false;
}

}  // namespace platform::host
