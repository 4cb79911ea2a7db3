// bench-plain: the baselines that the door's figures on a caller's socket
// stand beside, each as plain as the job allows, on the socket handed down
// as descriptor 3 (as a board hands a door the caller's connection):
//
//   bench-plain screen FILE   writes FILE's bytes to the socket in one send and exits
//   bench-plain echo          sends back every byte it reads, one read and one
//                             write a byte, until ESC or the caller hangs up
//   bench-plain poll-echo     the same, waiting in poll(2) on the socket and an
//                             event descriptor first, as a program that has
//                             more than the caller to wait for does
//
// It links the C library alone, as a small program written for the job would.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int line = 3;

// Writes a file's bytes to the line and ends.
int write_screen(const char* name) {
    static char bytes[1 << 16];
    int fd = ::open(name, O_RDONLY);
    if (fd < 0) return 1;
    ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    if (n <= 0) return 1;
    return ::send(line, bytes, std::size_t(n), MSG_NOSIGNAL) == n ? 0 : 1;
}

// Echoes the line's bytes until ESC.
int echo() {
    char k;
    while (::read(line, &k, 1) == 1 && k != 27)
        if (::write(line, &k, 1) != 1) return 1;
    return 0;
}

// Echoes the line's bytes until ESC, each wait a poll of the line and an
// event descriptor nobody signals.
int poll_echo() {
    int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    pollfd fds[2] = {{event, POLLIN, 0}, {line, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) return 1;
        char k;
        if (::read(line, &k, 1) != 1 || k == 27) return 0;
        if (::write(line, &k, 1) != 1) return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "screen") == 0) return write_screen(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "echo") == 0) return echo();
    if (argc == 2 && std::strcmp(argv[1], "poll-echo") == 0) return poll_echo();
    static const char usage[] = "usage: bench-plain screen FILE | bench-plain echo | bench-plain poll-echo\n";
    ssize_t rc = ::write(2, usage, sizeof usage - 1);
    (void)rc;
    return 2;
}
