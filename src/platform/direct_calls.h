// The system calls on the way from a caller's key to its echo (the host's
// wait, the line's read and its write), made directly.  The C library's
// own poll, read, write and send are cancellation points: in a process
// with a second thread each call first passes through the bookkeeping of
// thread cancellation (code of its own, cold after every sleep), which the
// door never uses, since it cancels no thread.  Arguments, results and
// errno are those of poll(2), read(2), write(2) and send(2).  The
// sanitizer builds keep the library's calls, which their run times watch.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define DRAWPICK_LIBRARY_CALLS 1
#endif

namespace platform::host {

inline int direct_poll(pollfd* fds, nfds_t count, int timeout_ms) {
#if defined(SYS_poll) && !defined(DRAWPICK_LIBRARY_CALLS)
    return int(::syscall(SYS_poll, fds, count, timeout_ms));
#else
    return ::poll(fds, count, timeout_ms);
#endif
}

inline ssize_t direct_read(int fd, void* buf, std::size_t count) {
#if defined(SYS_read) && !defined(DRAWPICK_LIBRARY_CALLS)
    return ::syscall(SYS_read, fd, buf, count);
#else
    return ::read(fd, buf, count);
#endif
}

inline ssize_t direct_write(int fd, const void* buf, std::size_t count) {
#if defined(SYS_write) && !defined(DRAWPICK_LIBRARY_CALLS)
    return ::syscall(SYS_write, fd, buf, count);
#else
    return ::write(fd, buf, count);
#endif
}

inline ssize_t direct_send(int fd, const void* buf, std::size_t count, int flags) {
#if defined(SYS_sendto) && !defined(DRAWPICK_LIBRARY_CALLS)
    return ::syscall(SYS_sendto, fd, buf, count, flags, nullptr, 0);
#else
    return ::send(fd, buf, count, flags);
#endif
}

}  // namespace platform::host
