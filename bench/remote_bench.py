#!/usr/bin/env python3
"""A remote call's costs per caller, each beside a plain program's on the same
kind of socket: a loopback TCP connection handed down to the program as
descriptor 3 (COM1=fd:3), as a board hands a door its caller, with no
terminal (standard input and output on /dev/null, as a board that runs a
door per caller starts it).

    bench/remote_bench.py [--build build] [--runs 21] [--keys 500] [--calls 50] [WHAT ...]

  start   process start to the menu fully drawn on the caller's socket (the
          cursor placed at the menu's prompt after the credits line), the
          caller answering the door's probe at once; beside it `bench-plain
          screen`, which writes the same bytes to its socket and ends.  The
          two take turns, --runs of each; the medians and their ratio.
  echo    a key typed at the menu to the menu's answer (the cursor placed, the
          key, the cursor back), one caller alternating its keys between the
          door and `bench-plain echo` as bench/serial_speed.sh does (the
          caller is `serial-bench keys-pair`); the medians and their ratio.
          Then the same for `bench-plain poll-echo` (a plain loop that waits
          in poll(2) first, as a program with more than one thing to wait
          for does) against `bench-plain echo`: what waiting in poll costs.
          Beside each median, the CPU each program took a key (schedstat,
          the kernel's part with it).
  rss     the door's own peak resident memory (VmHWM, read until the process is
          gone) over a whole call: the menu, a pick of 25 Lotto plays, the
          cards, the menu again and out; with --map, what is resident at the
          menu, mapping by mapping.
  pss     --calls remote calls at once, each at its menu: the proportional set
          size per door (what each further caller costs the board), and the
          resident set of one.

Not a test: the figures are printed, nothing is judged.
"""
import argparse
import collections
import os
import re
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache of the module beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from line_costs import cpu_ms  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROBE = b"\x1b[6n"
PROBE_ANSWER = b"\x1b[24;80R"
CREDITS = b"DRAWPICK Team"
PROMPT = b"\x1b[16;48f"  # the menu's last move: the cursor to its prompt
MENU_KEYS = "12345"
MENU_ANSWER = len(PROMPT) + 1 + len(PROMPT)


def menu_drawn(got):
    at = got.find(CREDITS)
    return at >= 0 and got.find(PROMPT, at) >= 0


class Board:
    """A scratch copy of the demo board with a remote caller's PCBOARD.SYS."""

    def __init__(self, build):
        self.root = tempfile.mkdtemp(prefix="drawpick-remote-")
        shutil.copytree(os.path.join(REPO, "demo"), self.root, dirs_exist_ok=True)
        subprocess.run([os.path.join(build, "make-pcboard-sys"), "--users", os.path.join(self.root, "PCB", "USERS"),
                        "--out", os.path.join(self.root, "PCB", "PCBOARD.SYS"), "--record", "2", "--time", "30",
                        "--graphics", "N"], check=True, stdout=subprocess.DEVNULL)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def socket_pair():
    """Both ends of a loopback TCP connection: the caller's and the program's."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller = socket.create_connection(listener.getsockname())
        served, _ = listener.accept()
    for s in (caller, served):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return caller, served


def spawn(argv, served, cwd=None, env=None, terminal=None):
    """Starts argv headless (or with the descriptor terminal as its standard
    input, output and error) with served as its descriptor 3; its pid.  The
    start is posix_spawn's (a vfork), so that the figures hold little of
    this Python process's own cost."""
    if terminal is None:
        actions = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_RDWR, 0) for fd in (0, 1, 2)]
    else:
        actions = [(os.POSIX_SPAWN_DUP2, terminal, fd) for fd in (0, 1, 2)]
    actions.append((os.POSIX_SPAWN_DUP2, served.fileno(), 3))
    # posix_spawn changes no directory (before Python 3.13): the child
    # starts in this process's, which is cwd for the moment of the spawn.
    program = os.path.abspath(argv[0])
    old = os.getcwd()
    if cwd:
        os.chdir(cwd)
    try:
        pid = os.posix_spawn(program, argv, env if env is not None else {"PATH": "/usr/bin:/bin"},
                             file_actions=actions)
    finally:
        os.chdir(old)
    served.close()
    return pid


def door_argv(build):
    return [os.path.join(build, "drawpick"), "DRAWPICK.CFG", "C:\\PCB"]


def door_env(board):
    return {"DOSDRIVE_C": board.root, "COM1": "fd:3", "PATH": "/usr/bin:/bin"}


def start_door(build, board):
    """A door on a fresh connection; (pid, caller socket, start time)."""
    caller, served = socket_pair()
    t0 = time.monotonic()
    pid = spawn(door_argv(build), served, os.path.join(board.root, "DOOR"), door_env(board))
    return pid, caller, t0


def read_menu(caller, t0, timeout=20.0):
    """Reads the caller's side to the menu, answering the probe at once; (seconds, bytes)."""
    got = b""
    answered = False
    deadline = t0 + timeout
    while not menu_drawn(got):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([caller], [], [], left)[0]:
            raise RuntimeError("no menu from the door")
        chunk = caller.recv(65536)
        if not chunk:
            raise RuntimeError("the door hung up before its menu")
        got += chunk
        if not answered and PROBE in got:
            caller.sendall(PROBE_ANSWER)
            answered = True
    return time.monotonic() - t0, got


def hang_up(pid, caller):
    caller.close()
    os.waitpid(pid, 0)


def vm_status(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def bench_start(build, runs):
    board = Board(build)
    try:
        pid, caller, t0 = start_door(build, board)
        _, screen = read_menu(caller, t0)
        hang_up(pid, caller)
        screen_file = os.path.join(board.root, "screen.bin")
        with open(screen_file, "wb") as f:
            f.write(screen)
        plain = [os.path.join(build, "bench-plain"), "screen", screen_file]
        door_ms, plain_ms = [], []
        for i in range(2 * runs):
            if (i % 2 == 0) == (i % 4 < 2):
                pid, caller, t0 = start_door(build, board)
                door_ms.append(read_menu(caller, t0)[0] * 1000)
                hang_up(pid, caller)
            else:
                caller, served = socket_pair()
                t0 = time.monotonic()
                pid = spawn(plain, served)
                got = b""
                while len(got) < len(screen):
                    if not select.select([caller], [], [], 20)[0]:
                        raise RuntimeError("no screen from bench-plain")
                    chunk = caller.recv(65536)
                    if not chunk:
                        break
                    got += chunk
                plain_ms.append((time.monotonic() - t0) * 1000)
                hang_up(pid, caller)
        d, p = statistics.median(door_ms), statistics.median(plain_ms)
        print("start to the menu drawn on a socket (%d bytes): door median %.2f ms (%.2f to %.2f), plain program "
              "writing the same screen %.2f ms (%.2f to %.2f); ratio %.2f (%d runs of each, in turns; aim: at most 2)"
              % (len(screen), d, min(door_ms), max(door_ms), p, min(plain_ms), max(plain_ms), d / p, runs))
    finally:
        board.remove()


def keys_pair(build, caller, raw_caller, keys, answer):
    """serial-bench's keys alternating between caller (answer bytes back for
    each key) and raw_caller (a plain echo loop): their medians in us."""
    bench = subprocess.run([os.path.join(build, "serial-bench"), "keys-pair", str(caller.fileno()),
                            str(raw_caller.fileno()), str(keys), str(answer), MENU_KEYS],
                           pass_fds=(caller.fileno(), raw_caller.fileno()), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    found = dict(re.findall(r"(\w+)=([0-9.]+)", bench.stdout))
    return float(found["door_us"]), float(found["raw_us"])


def bench_echo(build, keys):
    board = Board(build)
    try:
        pid, door_caller, t0 = start_door(build, board)
        read_menu(door_caller, t0)
        time.sleep(0.3)
        while select.select([door_caller], [], [], 0)[0]:
            door_caller.recv(65536)
        raw_caller, raw_served = socket_pair()
        raw = spawn([os.path.join(build, "bench-plain"), "echo"], raw_served)
        time.sleep(0.1)
        door_cpu, raw_cpu = cpu_ms(pid), cpu_ms(raw)
        d, r = keys_pair(build, door_caller, raw_caller, keys, MENU_ANSWER)
        door_cpu, raw_cpu = (cpu_ms(pid) - door_cpu) * 1000.0 / keys, (cpu_ms(raw) - raw_cpu) * 1000.0 / keys
        door_caller.sendall(b"6\r")
        hang_up(raw, raw_caller)
        hang_up(pid, door_caller)
        print("key at the menu to its answer over TCP: door median %.0f us, plain echo loop %.0f us; ratio %.3f "
              "(%d keys each, alternating; aim: at most 1.05); CPU a key %.1f us against %.1f us, %.2f times"
              % (d, r, d / r, keys, door_cpu, raw_cpu, door_cpu / raw_cpu))
        # What waiting in poll(2) costs by itself: a plain loop that does,
        # beside one that sleeps in its read.
        poll_caller, poll_served = socket_pair()
        polled = spawn([os.path.join(build, "bench-plain"), "poll-echo"], poll_served)
        raw_caller, raw_served = socket_pair()
        raw = spawn([os.path.join(build, "bench-plain"), "echo"], raw_served)
        time.sleep(0.1)
        poll_cpu, raw_cpu = cpu_ms(polled), cpu_ms(raw)
        p, r = keys_pair(build, poll_caller, raw_caller, keys, 1)
        poll_cpu, raw_cpu = (cpu_ms(polled) - poll_cpu) * 1000.0 / keys, (cpu_ms(raw) - raw_cpu) * 1000.0 / keys
        hang_up(raw, raw_caller)
        hang_up(polled, poll_caller)
        print("  the same keys, a plain echo loop that waits in poll(2) on the socket and an event descriptor: "
              "%.0f us against %.0f us; ratio %.3f; CPU a key %.1f us against %.1f us, %.2f times"
              % (p, r, p / r, poll_cpu, raw_cpu, poll_cpu / raw_cpu))
    finally:
        board.remove()


def mappings(pid):
    """Resident and proportional KiB of each mapped file (or kind of memory)."""
    out = collections.OrderedDict()
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                parts = line.split()
                name = "%s %s" % (parts[5] if len(parts) > 5 else "[anon]", parts[1])
                out.setdefault(name, [0, 0, 0])
            elif line.startswith("Rss:"):
                out[name][0] += int(line.split()[1])
            elif line.startswith("Pss:"):
                out[name][1] += int(line.split()[1])
            elif line.startswith("Private_Dirty:"):
                out[name][2] += int(line.split()[1])
    return out


def bench_rss(build, show_map):
    board = Board(build)
    try:
        pid, caller, t0 = start_door(build, board)
        read_menu(caller, t0)
        time.sleep(0.2)
        if show_map:
            print("resident at the menu (KiB):  rss   pss  private dirty")
            for name, (rss, pss, dirty) in mappings(pid).items():
                if rss:
                    print("  %5d %5d %5d  %s" % (rss, pss, dirty, name))
        peak = vm_status(pid, "VmHWM")

        def send_and_read(keys, marker):
            nonlocal peak
            caller.sendall(keys)
            got = b""
            deadline = time.monotonic() + 20
            while marker not in got:
                if time.monotonic() > deadline:
                    raise RuntimeError("no %r from the door" % marker)
                if select.select([caller], [], [], 0.05)[0]:
                    chunk = caller.recv(65536)
                    if not chunk:
                        raise RuntimeError("the door hung up")
                    got += chunk
                peak = max(peak, vm_status(pid, "VmHWM") or 0)

        send_and_read(b"1\r", b"NUMBER OF PLAYS")
        send_and_read(b"+" * 20, b"25")
        send_and_read(b"\r", b"FOR A HARD COPY")
        send_and_read(b"\r", b"MENU ITEMS")
        caller.sendall(b"6\r")
        while True:
            now = vm_status(pid, "VmHWM")
            if now is None:
                break
            peak = max(peak, now)
            if select.select([caller], [], [], 0.002)[0] and not caller.recv(65536):
                pass
            if os.waitpid(pid, os.WNOHANG)[0]:
                pid = None
                break
        if pid:
            os.waitpid(pid, 0)
        caller.close()
        print("peak resident memory of a remote call with a 25-play pick: %d KiB (%.2f MB), the door's own VmHWM "
              "(aim: at most 2 MB)"
              % (peak, peak * 1024 / 1e6))
    finally:
        board.remove()


def bench_pss(build, calls):
    boards = [Board(build) for _ in range(calls)]
    doors = []
    try:
        for board in boards:
            pid, caller, t0 = start_door(build, board)
            read_menu(caller, t0)
            doors.append((pid, caller))
        time.sleep(0.5)
        pss = rss = 0
        for pid, _ in doors:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        print("%d remote calls at once, each at its menu: proportional set size %.0f kB a door (%d KiB in all), "
              "resident %.0f KiB a door (aim: about 400 kB or less)" % (calls, pss * 1.024 / calls, pss, rss / calls))
    finally:
        for pid, caller in doors:
            caller.sendall(b"6\r")
        for pid, caller in doors:
            hang_up(pid, caller)
        for board in boards:
            board.remove()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(REPO, "build"))
    p.add_argument("--runs", type=int, default=21)
    p.add_argument("--keys", type=int, default=500)
    p.add_argument("--calls", type=int, default=50)
    p.add_argument("--map", action="store_true", help="with rss: what is resident at the menu")
    p.add_argument("what", nargs="*", default=["start", "echo", "rss", "pss"])
    a = p.parse_args()
    build = os.path.abspath(a.build)
    for program in ("drawpick", "make-pcboard-sys", "serial-bench", "bench-plain"):
        if not os.access(os.path.join(build, program), os.X_OK):
            sys.exit("no %s in %s (build it first: cmake --build %s)" % (program, build, build))
    for what in a.what:
        {"start": lambda: bench_start(build, a.runs),
         "echo": lambda: bench_echo(build, a.keys),
         "rss": lambda: bench_rss(build, a.map),
         "pss": lambda: bench_pss(build, a.calls)}[what]()


if __name__ == "__main__":
    main()
