#!/usr/bin/env python3
"""Figures of the built door in a local call on a copy of the demo board.

    bench/door_bench.py [--door build/drawpick] [--runs 20] [--idle 60]

  start   process start to the menu fully drawn (the credits line, the last
          item the menu writes, has reached the terminal), over several runs
  idle    CPU time the door uses while it waits at the menu for --idle
          seconds (every thread's /proc/<pid>/task/*/schedstat, else utime + stime of /proc/<pid>/stat)
  rss     the door's own peak resident set size (VmHWM of /proc/<pid>/status,
          read until the process is gone) over a whole call: menu, a pick of
          25 Lotto plays, the cards, back to the menu and out; beside it the
          same figure of `bash --norc` at its first prompt on the same kind of
          terminal.  (ru_maxrss of the forked child would count this Python
          process, which the child was until it ran the door.)

The door runs on a pseudo-terminal of 80 x 25 with TERM=xterm-256color, as at
a sysop's terminal.  Not a test: the figures are printed, nothing is judged.
"""
import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MENU_DRAWN = "DRAWPICK Team".encode()
CARDS_DRAWN = b"HARD COPY"


class Call:
    """One local call of the door on a scratch copy of the demo board."""

    def __init__(self, door):
        self.board = tempfile.mkdtemp(prefix="drawpick-bench-")
        shutil.copytree(os.path.join(REPO, "demo"), self.board, dirs_exist_ok=True)
        self.seen = b""
        self.started = time.monotonic()
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(os.path.join(self.board, "DOOR"))
            env = dict(os.environ, DOSDRIVE_C=self.board, TERM="xterm-256color")
            env.pop("LNTDEBUG", None)
            os.execve(door, [door, "DRAWPICK.CFG", "C:\\PCB", "LOCAL"], env)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.kill(pid, signal.SIGWINCH)

    def read_until(self, marker, timeout=20.0):
        """Reads the terminal until marker has arrived; the time it took."""
        deadline = time.monotonic() + timeout
        while marker not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no %r on the terminal" % marker)
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    raise RuntimeError("the door ended before %r" % marker)
                self.seen += chunk
        return time.monotonic() - self.started

    def drain(self, seconds):
        """Keeps reading for a while, so the door never waits on the terminal."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    os.read(self.fd, 65536)
                except OSError:
                    return

    def type(self, keys):
        os.write(self.fd, keys.encode())

    def cpu_ms(self):
        # Nanoseconds on the processor where the kernel keeps them, else
        # utime + stime in clock ticks.
        try:
            total = 0
            for task in os.listdir("/proc/%d/task" % self.pid):
                with open("/proc/%d/task/%s/schedstat" % (self.pid, task)) as f:
                    total += int(f.read().split()[0])
            return total / 1e6
        except (OSError, ValueError, IndexError):
            pass
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])  # utime, stime
        return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")

    def peak_rss_kib(self):
        """VmHWM of the door now; None once it is gone."""
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def finish(self, kill=True):
        """Ends the call (killed, or waited for); the child's rusage."""
        if kill:
            os.kill(self.pid, signal.SIGKILL)
        while True:
            try:
                self.drain(0.05)
                done, status, usage = os.wait4(self.pid, os.WNOHANG)
            except ChildProcessError:
                usage = None
                break
            if done:
                break
        os.close(self.fd)
        shutil.rmtree(self.board, ignore_errors=True)
        return usage


def bench_start(door, runs):
    times = []
    for _ in range(runs):
        call = Call(door)
        times.append(call.read_until(MENU_DRAWN) * 1000.0)
        call.finish()
    print("start to menu drawn: median %.1f ms, min %.1f ms, max %.1f ms over %d runs"
          % (statistics.median(times), min(times), max(times), runs))


def bench_idle(door, seconds):
    call = Call(door)
    call.read_until(MENU_DRAWN)
    call.drain(1.0)  # the first status redraws settle
    before = call.cpu_ms()
    call.drain(seconds)
    used = call.cpu_ms() - before
    call.finish()
    print("CPU while waiting at the menu: %.2f ms over %d s (%.4f %% of a core)"
          % (used, seconds, used / (seconds * 10.0)))


def bench_rss(door):
    call = Call(door)
    call.read_until(MENU_DRAWN)
    call.type("1\r")
    call.drain(0.3)
    call.type("+" * 20 + "\r")
    call.read_until(CARDS_DRAWN)
    call.drain(0.3)
    call.type("\r")
    call.drain(0.5)
    peak = call.peak_rss_kib()
    call.type("6\r")
    # The farewell and the board's files: read on until the process is gone.
    while True:
        now = call.peak_rss_kib()
        if now is None:
            break
        peak = max(peak, now)
        call.drain(0.002)
    call.finish(kill=False)
    shell = bash_peak_rss_kib()
    print("peak RSS of a local call with a 25-play pick: %d KiB (%.2f MiB, %.2f MB), the door's own VmHWM; "
          "bash --norc at its prompt: %s KiB; ratio %s"
          % (peak, peak / 1024.0, peak * 1024 / 1e6, shell if shell else "?",
             "%.2f" % (peak / shell) if shell else "?"))


def bash_peak_rss_kib():
    """VmHWM of an interactive bash --norc at its first prompt, on a pty."""
    bash = shutil.which("bash")
    if bash is None:
        return None
    pid, fd = pty.fork()
    if pid == 0:
        env = dict(os.environ, TERM="xterm-256color", PS1="ready> ")
        os.execve(bash, [bash, "--norc", "--noprofile"], env)
    seen = b""
    deadline = time.monotonic() + 10
    while b"ready> " not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            try:
                seen += os.read(fd, 4096)
            except OSError:
                break
    time.sleep(0.2)
    peak = None
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    peak = int(line.split()[1])
    except OSError:
        pass
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    return peak


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--door", default=os.path.join(REPO, "build", "drawpick"))
    p.add_argument("--runs", type=int, default=20)
    p.add_argument("--idle", type=int, default=60)
    p.add_argument("what", nargs="*", default=["start", "idle", "rss"])
    a = p.parse_args()
    a.door = os.path.abspath(a.door)
    if not os.access(a.door, os.X_OK):
        sys.exit("no door at %s (build it first: cmake --build build --target drawpick)" % a.door)
    for what in a.what:
        {"start": lambda: bench_start(a.door, a.runs),
         "idle": lambda: bench_idle(a.door, a.idle),
         "rss": lambda: bench_rss(a.door)}[what]()


if __name__ == "__main__":
    main()
