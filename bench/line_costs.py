#!/usr/bin/env python3
"""What a remote call costs the built door, per pick and per second of idling.

    bench/line_costs.py [--door build/drawpick] [--idle 30]

The door runs on a copy of the demo board with a caller on a loopback TCP
line (COM1=listen:...) and its local screen on a pseudo-terminal of 80 x 25
(TERM=xterm-256color), as a board runs it at the sysop's console; the
caller answers the ANSI question, waits at the menu, then plays picks of 25
Lotto plays and leaves.

  idle   wake-ups and CPU while the caller sits at the menu for --idle
         seconds: the voluntary context switches of each of the door's
         threads, from /proc/<pid>/task/*/status (a thread that sleeps and
         wakes again counts one; being preempted is counted apart), and the
         door's CPU time from /proc/<pid>/task/*/schedstat
  pick   from the caller's Enter at the play-count prompt until the cards
         are there and the door waits again: the door's context switches
         (voluntary and involuntary, every thread), and its writes to the
         caller's socket (write, writev, send, sendto, sendmsg on that
         descriptor, counted by perf's syscall tracepoints; without perf,
         by strace on a second pick)

Not a test: the figures are printed, nothing is judged.
"""
import argparse
import fcntl
import os
import pty
import select
import signal
import struct
import termios
import threading
import shutil
import socket
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WRITE_CALLS = ["write", "writev", "sendto", "sendmsg"]


def thread_switches(pid):
    """Voluntary and involuntary context switches of each thread of pid."""
    out = {}
    for task in os.listdir("/proc/%d/task" % pid):
        vol = invol = 0
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        vol = int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        invol = int(line.split()[1])
        except OSError:
            continue
        out[int(task)] = (vol, invol)
    return out


def switches(pid):
    """Context switches of every thread of pid: voluntary, involuntary."""
    per_thread = thread_switches(pid).values()
    return sum(vol for vol, _ in per_thread), sum(invol for _, invol in per_thread)


def cpu_ms(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total / 1e6


def socket_fd(pid):
    """The door's descriptor of the caller's connection."""
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, name)).startswith("socket:"):
                return int(name)
        except OSError:
            pass
    return None


class RemoteCall:
    def __init__(self, door):
        self.board = tempfile.mkdtemp(prefix="drawpick-costs-")
        shutil.copytree(os.path.join(REPO, "demo"), self.board, dirs_exist_ok=True)
        build = os.path.dirname(door)
        subprocess.run([os.path.join(build, "make-pcboard-sys"), "--users", os.path.join(self.board, "PCB", "USERS"),
                        "--out", os.path.join(self.board, "PCB", "PCBOARD.SYS"), "--record", "2", "--time", "30",
                        "--graphics", "N"], check=True, stdout=subprocess.DEVNULL)
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        env = {"DOSDRIVE_C": self.board, "COM1": "listen:127.0.0.1:%d" % port, "PATH": "/usr/bin:/bin",
               "TERM": "xterm-256color"}
        pid, self.console = pty.fork()
        if pid == 0:
            os.chdir(os.path.join(self.board, "DOOR"))
            os.execve(door, [door, "DRAWPICK.CFG", "C:\\PCB"], env)
        self.pid = pid
        fcntl.ioctl(self.console, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.kill(pid, signal.SIGWINCH)
        # The sysop's terminal reads everything the door draws.
        self.console_open = True
        threading.Thread(target=self.read_console, daemon=True).start()
        for _ in range(500):
            try:
                self.line = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                time.sleep(0.02)
        self.line.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.got = b""

    def read_console(self):
        while self.console_open:
            ready, _, _ = select.select([self.console], [], [], 0.2)
            if ready:
                try:
                    if not os.read(self.console, 65536):
                        return
                except OSError:
                    return

    def read_until(self, marker, timeout=20.0):
        deadline = time.monotonic() + timeout
        self.line.settimeout(0.2)
        while marker not in self.got:
            if time.monotonic() > deadline:
                raise RuntimeError("no %r from the door" % marker)
            try:
                chunk = self.line.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise RuntimeError("the door hung up before %r" % marker)
            self.got += chunk

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            self.line.settimeout(left)
            try:
                chunk = self.line.recv(65536)
                if not chunk:
                    return
                self.got += chunk
            except socket.timeout:
                return

    def send(self, data):
        self.line.sendall(data)

    def finish(self):
        try:
            self.send(b"6\r")
            for _ in range(3000):
                if os.waitpid(self.pid, os.WNOHANG)[0]:
                    break
                time.sleep(0.01)
            else:
                raise RuntimeError("the door did not end")
        except Exception:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        self.console_open = False
        self.line.close()
        shutil.rmtree(self.board, ignore_errors=True)


def to_play_count(call):
    """From the menu to the play-count prompt, set to 25 plays."""
    call.got = b""
    call.send(b"1\r")
    call.read_until(b"NUMBER OF PLAYS")
    call.send(b"+" * 20)
    call.read_until(b"25")
    call.drain(0.5)


def counted_writes(tool, pid, fd):
    """A running counter of the door's writes to fd; stop() gives the count."""
    if tool == "perf":
        args = ["perf", "stat", "-x,", "-p", str(pid)]
        for call in WRITE_CALLS:
            args += ["-e", "syscalls:sys_enter_" + call, "--filter", "fd == %d" % fd]
        proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

        def stop():
            proc.send_signal(2)
            err = proc.communicate()[1]
            return sum(int(l.split(",")[0]) for l in err.splitlines()
                       if "sys_enter_" in l and l.split(",")[0].isdigit())
    else:
        out = tempfile.mktemp(prefix="drawpick-strace-")
        proc = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=" + ",".join(WRITE_CALLS), "-o", out,
                                 "-p", str(pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def stop():
            proc.send_signal(2)
            proc.wait()
            n = 0
            with open(out) as f:
                for line in f:
                    call = line.split("(", 1)
                    if len(call) == 2 and call[1].startswith("%d," % fd):
                        n += 1
            os.unlink(out)
            return n
    time.sleep(0.5)  # attached before the window opens
    return stop


def pick(call, with_writes):
    to_play_count(call)
    stop = None
    if with_writes:
        stop = counted_writes(with_writes, call.pid, socket_fd(call.pid))
    v0, i0 = switches(call.pid)
    c0 = cpu_ms(call.pid)
    call.got = b""
    call.send(b"\r")
    call.read_until(b"FOR A HARD COPY")
    call.drain(0.3)  # the door is back in its wait
    v1, i1 = switches(call.pid)
    c1 = cpu_ms(call.pid)
    writes = stop() if stop else None
    size = len(call.got)
    call.send(b"\r")
    call.read_until(b"MENU ITEMS")
    call.drain(0.5)
    return v1 - v0, i1 - i0, c1 - c0, writes, size


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--door", default=os.path.join(REPO, "build", "drawpick"))
    p.add_argument("--idle", type=int, default=30)
    p.add_argument("--picks", type=int, default=3)
    a = p.parse_args()
    door = os.path.abspath(a.door)
    if not os.access(door, os.X_OK):
        sys.exit("no door at %s (build it first: cmake --build build --target drawpick make-pcboard-sys)" % door)
    tool = "perf" if shutil.which("perf") else ("strace" if shutil.which("strace") else None)

    call = RemoteCall(door)
    try:
        call.read_until(b"\x1b[6n")
        call.send(b"\x1b[24;80R")
        call.read_until(b"MENU ITEMS")
        call.drain(1.5)
        before = thread_switches(call.pid)
        c0 = cpu_ms(call.pid)
        start = time.monotonic()
        call.drain(a.idle)
        elapsed = time.monotonic() - start
        after = thread_switches(call.pid)
        c1 = cpu_ms(call.pid)
        # The main thread is the process's own id; the others are the
        # hardware thread.
        own = [after[t][0] - before[t][0] for t in sorted(before) if t in after]
        preempted = sum(after[t][1] - before[t][1] for t in before if t in after)
        wakes = sum(own)
        print("idle at the menu for %.0f s: %d wake-ups (%.2f a second; by thread %s), %d times preempted, "
              "%.2f ms of CPU" % (elapsed, wakes, wakes / elapsed, "+".join(str(w) for w in own), preempted, c1 - c0))

        # Context switches from picks without a tracer attached; the writes
        # from one more pick with perf (which leaves the switches alone) or
        # strace (which does not).
        results = [pick(call, tool if tool == "perf" else None) for _ in range(a.picks)]
        if tool == "strace":
            results.append(pick(call, "strace"))
        counted = [r for r in results if r[3] is not None]
        untraced = [r for r in results if tool != "strace" or r[3] is None]
        for vol, invol, cpu, writes, size in results:
            print("  pick: %d context switches (%d voluntary, %d involuntary), %s writes to the socket, "
                  "%d bytes, %.2f ms of CPU" % (vol + invol, vol, invol, "?" if writes is None else writes, size,
                                                cpu))
        total = sorted(r[0] + r[1] for r in untraced)
        writes = sorted(r[3] for r in counted)
        print("one 25-play pick: median %d context switches (%d to %d over %d picks), %s writes to the socket "
              "(%s), %d bytes" % (total[len(total) // 2], total[0], total[-1], len(total),
                                  "%d to %d" % (writes[0], writes[-1]) if writes else "?",
                                  tool or "no perf or strace", untraced[0][4]))
    finally:
        call.finish()


if __name__ == "__main__":
    main()
