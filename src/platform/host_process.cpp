// The host's process: the command line, the exit-procedure chain ended by
// _exit, the signals a board and the machine send (hang-up, termination,
// faults), and the command processor run with the console released, the
// literal stretches of its tail quoted and a lent caller's line as its
// standard input and output.
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/exit_chain.h"
#include "platform/host_console.h"
#include "platform/host_lines.h"
#include "platform/host_services.h"
#include "platform/host_wait.h"
#include "platform/service_table.h"
#include "platform/key_path.h"

namespace platform::host {

namespace {

volatile sig_atomic_t hang_up = 0;

// The area below the main stack where a stack overflow faults.
uintptr_t guard_low = 0, guard_high = 0;

constexpr size_t alt_stack_bytes = 1 << 20;  // the exit procedures run here after a fault

uint16_t code_for(int sig, uintptr_t fault_address) {
    switch (sig) {
    case SIGFPE: return 200;   // division by zero
    case SIGILL: return 207;   // bad floating point operation
    default:
        if (fault_address >= guard_low && fault_address < guard_high) return 202;  // stack overflow
        return 204;            // bad pointer operation
    }
}

// Where the program and the libraries it started with were loaded, taken
// at start-up so that a fault handler can look them up safely.
struct LoadedModule {
    uintptr_t base;        // what the module's own addresses are relative to
    uintptr_t low, high;   // the memory its loadable segments cover
};
constexpr int max_modules = 64;
LoadedModule modules[max_modules];
int module_count = 0;

// Notes where one loaded module lies (called for each by dl_iterate_phdr).
int note_module(dl_phdr_info* info, size_t, void*) {
    if (module_count == max_modules) return 1;
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (start < low) low = start;
        if (start + ph.p_memsz > high) high = start + ph.p_memsz;
    }
    if (high > low) modules[module_count++] = LoadedModule{info->dlpi_addr, low, high};
    return 0;
}

// An address as it stands in the program (or the library) that holds it,
// the same on every run whatever the address-space layout; the address
// itself when it lies in none of them.
uintptr_t load_relative(uintptr_t address) {
    for (int i = 0; i < module_count; ++i)
        if (address >= modules[i].low && address < modules[i].high) return address - modules[i].base;
    return address;
}

// The failing instruction's address in the program, its low 32 bits as
// segment:offset.
uint32_t failing_address(void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    uintptr_t pc = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    uintptr_t pc = uintptr_t(uc->uc_mcontext.pc);
#elif defined(__i386__)
    uintptr_t pc = uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#else
    (void)uc;
    uintptr_t pc = 0;
#endif
    return uint32_t(load_relative(pc));
}

void on_hang_up(int) {
    hang_up = 1;
    int saved = errno;
    uint64_t one = 1;
    ssize_t rc = ::write(signal_wake_fd(), &one, sizeof one);
    (void)rc;
    errno = saved;
}

// Takes a signal as the board's hang-up.
void catch_as_hang_up(int sig) {
    struct sigaction sa {};
    sa.sa_handler = on_hang_up;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
}

// Waits for the command processor to end and gives its exit code (128 +
// the signal when a signal ended it).  A child stopped from the keyboard is
// let go on, so that the door never waits on it for ever.  When the board
// ends the door meanwhile (SIGHUP, SIGTERM), the child (its whole process
// group where it has one) gets SIGHUP at once, as a program whose terminal
// hangs up would, and SIGKILL a second later if it is still there: the
// door must have the board's files back before the board's own kill.
int wait_for_child(pid_t pid, pid_t target) {
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    int64_t hung_up_at = -1;
    int ws = 0;
    for (;;) {
        pid_t rc = ::waitpid(pid, &ws, WUNTRACED | WNOHANG);
        if (rc < 0 && errno == EINTR) continue;
        if (rc == pid && WIFSTOPPED(ws)) {
            ::kill(target, SIGCONT);
            continue;
        }
        if (rc == pid) break;
        if (rc < 0) {
            ws = -1;
            break;
        }
        int64_t now = int64_t(monotonic_ms());
        if (hang_up && hung_up_at < 0) {
            hung_up_at = now;
            ::kill(target, SIGHUP);
            ::kill(target, SIGCONT);
        } else if (hung_up_at >= 0 && now - hung_up_at >= 1000) {
            ::kill(target, SIGKILL);
        }
        // The child's end wakes the wait through its pidfd; a board's
        // signal, or a kernel without pidfds, within a tenth of a second.
        struct pollfd pf {pidfd, POLLIN, 0};
        ::poll(pidfd >= 0 ? &pf : nullptr, pidfd >= 0 ? 1 : 0, 100);
    }
    if (pidfd >= 0) ::close(pidfd);
    if (ws == -1) return -1;
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : -1;
}

void on_fault(int sig, siginfo_t* info, void* context);
void on_no_memory();

// Where the main stack may grow to, and the guard area below it.
void find_stack_guard() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        uintptr_t low = uintptr_t(addr);
        guard_low = low > (1u << 20) ? low - (1u << 20) : 0;
        guard_high = low + (64u << 10);
    }
    pthread_attr_destroy(&attr);
}

void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);   // Ctrl-C is a key
    ::sigaction(SIGQUIT, &sa, nullptr);
    ::sigaction(SIGPIPE, &sa, nullptr);  // a closed peer is an error code

    signal_wake_fd();  // the descriptor exists before any handler can write to it
    catch_as_hang_up(SIGHUP);
    catch_as_hang_up(SIGTERM);

    void* stack = ::mmap(nullptr, alt_stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack != MAP_FAILED) {
        stack_t ss {};
        ss.ss_sp = stack;
        ss.ss_size = alt_stack_bytes;
        ::sigaltstack(&ss, nullptr);
    }
    find_stack_guard();
    dl_iterate_phdr(note_module, nullptr);
    struct sigaction fault {};
    fault.sa_sigaction = on_fault;
    sigemptyset(&fault.sa_mask);
    fault.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;  // a second fault kills
    for (int sig : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) ::sigaction(sig, &fault, nullptr);
    std::set_new_handler(on_no_memory);
}

// Where the part of a DOS command tail that the host shell runs begins:
// the "/e:N" switches are dropped and "/c" names the command; nothing left
// is an interactive shell.
std::size_t command_start(std::string_view tail) {
    std::size_t at = 0;
    auto skip_blanks = [&] {
        while (at < tail.size() && (tail[at] == ' ' || tail[at] == '\t')) ++at;
    };
    skip_blanks();
    while (tail.size() - at >= 3 && tail[at] == '/' && (tail[at + 1] == 'e' || tail[at + 1] == 'E') &&
           tail[at + 2] == ':') {
        std::size_t end = tail.find_first_of(" \t", at);
        at = end == std::string_view::npos ? tail.size() : end;
        skip_blanks();
    }
    if (tail.size() - at >= 2 && tail[at] == '/' && (tail[at + 1] == 'c' || tail[at + 1] == 'C')) {
        at += 2;
        skip_blanks();
    }
    return at;
}

// A text as one word for the shell: in single quotes, with a quote inside
// written as '\''; a NUL, which would end the command line, is left out.
std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else if (c != '\0') out += c;
    }
    out += "'";
    return out;
}

// The command as the host shell must see it.  A first word that names an
// existing file by its DOS name (a board's batch file such as
// C:\PCB\$$LOGOFF.BAT) becomes that file's host path, quoted so that the
// shell takes it as it stands; a file that is not executable is handed to
// the command processor to read.  Every literal stretch (positions counted
// from offset in the tail) is quoted as one word; the rest is left as the
// sysop wrote it.
std::string host_command(std::string_view command, std::size_t offset, std::span<const LiteralSpan> literals,
                         std::string_view program) {
    // Where a literal stretch begins and how long it is, by position in the command.
    auto literal_at = [&](std::size_t pos, std::size_t& length) {
        for (const LiteralSpan& s : literals) {
            if (s.start < offset || s.length == 0 || std::size_t(s.start) - offset != pos) continue;
            length = std::min<std::size_t>(s.length, command.size() - pos);
            return true;
        }
        return false;
    };
    auto inside_literal = [&](std::size_t from, std::size_t to) {
        for (const LiteralSpan& s : literals) {
            std::size_t a = s.start, b = std::size_t(s.start) + s.length;
            if (s.length > 0 && a < offset + to && b > offset + from) return true;
        }
        return false;
    };

    std::string out;
    std::size_t pos = 0;
    std::size_t end = std::min(command.find_first_of(" \t"), command.size());
    std::string_view first = command.substr(0, end);
    if (!first.empty() && installed_services().dos && !inside_literal(0, end)) {
        std::string path = installed_services().dos->host_path(first);
        struct stat st;
        if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::access(path.c_str(), X_OK) != 0) out = shell_quoted(program) + " ";
            out += shell_quoted(path);
            pos = end;
        }
    }
    while (pos < command.size()) {
        std::size_t length = 0;
        if (literal_at(pos, length) && length > 0) {
            out += shell_quoted(command.substr(pos, length));
            pos += length;
        } else {
            out += command[pos++];
        }
    }
    return out;
}

// The process's environment with one variable set to value, for a child.
std::vector<std::string> environment_with(const std::string& variable, const std::string& value) {
    std::vector<std::string> out;
    std::string prefix = variable + "=";
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::string_view(*e).substr(0, prefix.size()) != prefix) out.emplace_back(*e);
    out.push_back(prefix + value);
    return out;
}

// The exit notes on standard error, code page 437 shown as its glyphs in
// UTF-8, written byte by byte so that nothing is allocated on the way out.
void write_exit_notes(std::string_view notes) {
    for (char byte : notes) {
        if (byte == '\n') {
            std::fputc('\n', stderr);
            continue;
        }
        char utf8[3];
        int n = encode_utf8(cp437_glyphs[uint8_t(byte)], utf8);
        std::fwrite(utf8, 1, size_t(n), stderr);
    }
}

// The terminal the console runs on, when this process is its foreground
// job: a child run there gets the terminal for itself.  -1 otherwise.
int foreground_terminal() {
    if (!::isatty(0)) return -1;
    pid_t owner = ::tcgetpgrp(0);
    return owner >= 0 && owner == ::getpgrp() ? 0 : -1;
}

// Makes process group pgrp the terminal's foreground job; a background
// caller would be stopped by SIGTTOU, so that signal is held off meanwhile.
void give_terminal(int tty, pid_t pgrp) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &ttou, &old);
    ::tcsetpgrp(tty, pgrp);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

class HostProcess : public ExitChainProcess {
public:
    void set_args(int argc, char** argv) {
        note_inherited_descriptors();
        args_.clear();
        for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i] ? argv[i] : "");
        if (args_.empty()) args_.emplace_back();
    }

    int arg_count() override { return int(args_.size()) - 1; }
    std::string_view arg(int index) override {
        if (index < 1 || index >= int(args_.size())) return {};
        return args_[size_t(index)];
    }
    std::string_view program_path() override { return args_[0]; }

    // Ctrl-C and Ctrl-\ are keys, never signals that end the door.
    void ignore_break() override {
        struct sigaction sa {};
        sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGQUIT, &sa, nullptr);
    }

    KEY_PATH bool hang_up_signalled() override { return hang_up != 0; }

    DescriptorKind inherited_descriptor_kind(int fd) override {
        if (fd < 0) return DescriptorKind::closed;
        // Past the ones noted, the door has opened none.
        if (fd < int(inherited_.size()) && !inherited_[size_t(fd)]) return DescriptorKind::closed;
        return descriptor_kind(fd);
    }

    void take_interrupt_as_hang_up() override { catch_as_hang_up(SIGINT); }

    // The console leaves its screen mode; on the door's own terminal the
    // child runs as the foreground job in a process group of its own, and
    // the terminal comes back to the door when it ends (however it ended)
    // before the console takes its screen back.  A child stopped from the
    // keyboard is let go on, so that the door never waits on it for ever.
    int run_command_processor(std::string_view comspec, std::string_view tail,
                              std::span<const LiteralSpan> literals) override {
        std::string program = comspec.empty() ? std::string("/bin/sh") : std::string(comspec);
        std::size_t start = command_start(tail);
        std::string command = host_command(tail.substr(start), start, literals, program);
        std::vector<const char*> argv = {program.c_str()};
        if (!command.empty()) {
            argv.push_back("-c");
            argv.push_back(command.c_str());
        }
        argv.push_back(nullptr);
        // A caller's line the door has lent becomes the program's standard
        // input and output, its COMn saying so; everything is made ready
        // before the fork, since the child of a threaded process may only
        // make plain system calls.
        LentLine line = lent_line();
        std::vector<std::string> environment;
        std::vector<char*> envp;
        if (line.fd >= 0) environment = environment_with(line.variable, line.value);
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);

        console_suspend();
        std::fflush(nullptr);
        int tty = foreground_terminal();
        int status = -1;
        pid_t pid = ::fork();
        if (pid == 0) {
            if (tty >= 0) {
                ::setpgid(0, 0);
                give_terminal(tty, ::getpgrp());
            }
            // The child gets the ordinary signal behaviour back.
            struct sigaction sa {};
            sa.sa_handler = SIG_DFL;
            sigemptyset(&sa.sa_mask);
            for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
                ::sigaction(sig, &sa, nullptr);
            sigset_t all;
            sigemptyset(&all);
            ::sigprocmask(SIG_SETMASK, &all, nullptr);
            char* const* args = const_cast<char* const*>(argv.data());
            if (line.fd >= 0) {
                int out = line.out_fd >= 0 ? line.out_fd : line.fd;
                if (::dup2(line.fd, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(127);
                ::execve(program.c_str(), args, envp.data());
            } else {
                ::execv(program.c_str(), args);
            }
            ::_exit(127);
        }
        if (pid > 0) {
            if (tty >= 0) {
                ::setpgid(pid, pid);  // whichever of the two comes first
                give_terminal(tty, pid);
            }
            status = wait_for_child(pid, tty >= 0 ? -pid : pid);
            if (tty >= 0) give_terminal(tty, ::getpgrp());
        }
        console_resume();
        return status;
    }

protected:
    // The terminal and the threads are put right, the exit notes go to
    // standard error, a failure nobody handled is reported the way the run
    // time reports it, and the process ends.
    [[noreturn]] void end_process(int code) override {
        run_cleanups();
        write_exit_notes(exit_notes());
        if (has_error_address()) {
            uint32_t a = error_address();
            std::fprintf(stderr, "Runtime error %d at %04X:%04X.\n", code, unsigned(a >> 16), unsigned(a & 0xFFFF));
        }
        std::fflush(nullptr);
        ::_exit(code & 0xFF);
    }

private:
    std::vector<std::string> args_;
    std::vector<bool> inherited_;

    // Notes which of the low descriptors are open before the door opens
    // any of its own, once: a poll(2) of 256 at a time answers (a closed one
    // comes back POLLNVAL); where the descriptor limit is below that, one
    // look at each.
    void note_inherited_descriptors() {
        if (!inherited_.empty()) return;
        constexpr int low = 1024, batch = 256;
        inherited_.resize(low);
        for (int first = 0; first < low; first += batch) {
            pollfd look[batch];
            for (int i = 0; i < batch; ++i) look[i] = pollfd{first + i, 0, 0};
            bool polled = ::poll(look, batch, 0) >= 0;
            for (int i = 0; i < batch; ++i)
                inherited_[size_t(first + i)] =
                    polled ? (look[i].revents & POLLNVAL) == 0 : ::fcntl(first + i, F_GETFD) != -1;
        }
    }
};

HostProcess& instance() {
    static HostProcess p;
    return p;
}

// A fault becomes a run-time failure; a second fault of any kind while
// the exit procedures run kills the process.
void on_fault(int sig, siginfo_t* info, void* context) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) ::sigaction(s, &dfl, nullptr);
    uintptr_t addr = info ? uintptr_t(info->si_addr) : 0;
    instance().run_error(code_for(sig, addr), failing_address(context));
}

// Allocation failure is the run time's heap overflow; a second one while
// the exit procedures run ends the process through the library.
void on_no_memory() {
    std::set_new_handler(nullptr);
    instance().run_error(203, uint32_t(load_relative(uintptr_t(__builtin_return_address(0)))));
}

}  // namespace

// A tty first (a pseudo-terminal is one too), then a socket of any family.
DescriptorKind descriptor_kind(int fd) {
    if (fd < 0 || ::fcntl(fd, F_GETFD) == -1) return DescriptorKind::closed;
    if (::isatty(fd)) return DescriptorKind::terminal;
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0) return DescriptorKind::socket;
    return DescriptorKind::other;
}

Process* host_process(int argc, char** argv) {
    static bool installed = false;
    instance().set_args(argc, argv);
    if (!installed) {
        installed = true;
        install_signals();
        std::atexit(run_cleanups);
    }
    return &instance();
}

}  // namespace platform::host
