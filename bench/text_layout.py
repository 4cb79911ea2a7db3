#!/usr/bin/env python3
"""Writes cmake/door_layout.ld: the code a remote call runs, placed together.

    bench/text_layout.py [--build build] [--out cmake/door_layout.ld]

A program linked whole holds the C library, ncursesw and the door's own code
in one file, and the system maps its code into each door in runs of pages
around every page the door runs (fault-around, large page-cache folios):
code the call runs, spread over the file, makes nearly all of it resident.
This script runs remote calls of the built door, headless and with the
sysop's console on a pseudo-terminal, under callgrind (the menu, a pick of
25 Lotto plays, the cards, the menu again, five keys at the menu and out), finds each function the call ran in the link map
(drawpick.map beside the door), adds the implementations the C library
chose for this processor (valgrind shows it another one), and writes a linker script that puts the
input sections holding them first, in the order of the link, before the
rest of the code.  The code a key at the menu runs goes first of all, on
as few pages as it takes: a caller's key finds it cold after every pause,
and each page it is spread over is one more miss on the way to the echo.
A name the script lists that a later link no longer has
is passed over by the linker, so an old layout only places less.

Run it again after large changes of the code; it needs valgrind.
"""
import argparse
import bisect
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.dont_write_bytecode = True  # no cache of the module beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import remote_bench  # noqa: E402

REPO = remote_bench.REPO


class Console:
    """The sysop's terminal of a call: a pseudo-terminal of 80 x 25 whose
    screen is read and thrown away."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.open = True
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        while self.open:
            if select.select([self.master], [], [], 0.2)[0]:
                try:
                    if not os.read(self.master, 65536):
                        return
                except OSError:
                    return

    def close(self):
        self.open = False
        os.close(self.slave)


def start_call(build, board, prefix, console):
    """A remote call of the door run under prefix, headless or at a console; (pid, caller)."""
    caller, served = remote_bench.socket_pair()
    t0 = time.monotonic()
    env = remote_bench.door_env(board)
    if console:
        env["TERM"] = "xterm-256color"
    pid = remote_bench.spawn(prefix + remote_bench.door_argv(build), served, os.path.join(board.root, "DOOR"), env,
                             console.slave if console else None)
    remote_bench.read_menu(caller, t0, timeout=120)
    return pid, caller


def call_under(build, console, tool_argv, read_output, play=lambda pid, caller: play_a_call(caller)):
    """A whole remote call of the door run under a tool that writes the file
    it is given (tool_argv(path): the tool's words before the door's), and
    what read_output makes of that file; play(pid, caller) plays it from the
    menu to the exit."""
    out = tempfile.mktemp(prefix="drawpick-layout-")
    board = remote_bench.Board(build)
    try:
        pid, caller = start_call(build, board, tool_argv(out), console)
        play(pid, caller)
        os.waitpid(pid, 0)
        caller.close()
        return read_output(out)
    finally:
        board.remove()
        if os.path.exists(out):
            os.unlink(out)


def callgrind_functions(out):
    """Names of the functions in a callgrind output file."""
    found = set()
    with open(out) as f:
        for line in f:
            m = re.match(r"^c?fn=\(\d+\) (.*)$", line.rstrip("\n"))
            if m:
                found.add(m.group(1))
    return found


def executed_functions(build, console):
    """Names of the functions a remote call runs (callgrind's list)."""
    return call_under(build, console, lambda out: ["/usr/bin/valgrind", "--tool=callgrind",
                                                   "--callgrind-out-file=" + out], callgrind_functions)


def key_functions(build, keys=25):
    """Names of the functions the door runs for keys at the menu (callgrind
    counting only while they are typed and answered)."""

    def play(pid, caller):
        time.sleep(1.0)  # the menu's last work (the status area) done
        subprocess.run(["callgrind_control", "--instr=on", str(pid)], stdout=subprocess.DEVNULL, check=True)
        for i in range(keys):
            key = remote_bench.MENU_KEYS[i % len(remote_bench.MENU_KEYS)].encode()
            caller.sendall(key)
            got = b""
            while remote_bench.PROMPT + key + remote_bench.PROMPT not in got:
                if not select.select([caller], [], [], 60)[0]:
                    raise RuntimeError("no answer to %r from the door" % key)
                got += caller.recv(4096)
            time.sleep(0.01)
        subprocess.run(["callgrind_control", "--instr=off", str(pid)], stdout=subprocess.DEVNULL, check=True)
        caller.sendall(b"6\r")

    return call_under(build, None, lambda out: ["/usr/bin/valgrind", "--tool=callgrind", "--instr-atstart=no",
                                                "--callgrind-out-file=" + out], callgrind_functions, play)


def chosen_implementations(build):
    """Addresses (in the file) of the implementations the C library chose for
    this processor at start (its IRELATIVE slots, read from a running door):
    under valgrind it chooses for the processor valgrind shows instead."""
    door = os.path.join(build, "drawpick")
    relocs = subprocess.run(["readelf", "-rW", door], capture_output=True, text=True, check=True).stdout
    slots = [int(line.split()[0], 16) for line in relocs.splitlines() if "R_X86_64_IRELATIVE" in line]
    board = remote_bench.Board(build)
    try:
        pid, caller, t0 = remote_bench.start_door(build, board)
        remote_bench.read_menu(caller, t0)
        base = None
        with open("/proc/%d/maps" % pid) as f:
            for line in f:
                parts = line.split()
                if len(parts) > 5 and os.path.realpath(parts[5]) == os.path.realpath(door):
                    base = int(parts[0].split("-")[0], 16) - int(parts[2], 16)
                    break
        found = []
        with open("/proc/%d/mem" % pid, "rb") as mem:
            for slot in slots:
                mem.seek(base + slot)
                found.append(int.from_bytes(mem.read(8), "little") - base)
        caller.sendall(b"6\r")
        remote_bench.hang_up(pid, caller)
        return found
    finally:
        board.remove()


def faulting_functions(build, console):
    """Names of the functions whose code faulted into a door during a remote
    call (perf's page-fault samples; nothing without perf): code that runs
    only outside valgrind, such as the C library's set-up of the vDSO."""
    if not shutil.which("perf"):
        return set()
    door = os.path.realpath(os.path.join(build, "drawpick"))

    def names(out):
        script = subprocess.run(["perf", "script", "-i", out, "-F", "ip,sym,dso"], capture_output=True,
                                text=True).stdout
        found = set()
        for line in script.splitlines():
            m = re.match(r"^\s*[0-9a-f]+\s+(.*\S)\s+\((.*)\)\s*$", line)
            if m and os.path.realpath(m.group(2)) == door and m.group(1) != "[unknown]":
                found.add(m.group(1))
        return found

    return call_under(build, console, lambda out: ["/usr/bin/perf", "record", "-q", "-e", "page-faults", "-c", "1",
                                                   "-o", out, "--"], names)


def play_a_call(caller):
    """The rest of the call, from the menu: a pick, the cards, keys at the menu, out."""

    def send_and_read(keys, marker):
        caller.sendall(keys)
        got = b""
        deadline = time.monotonic() + 120
        while marker not in got:
            if time.monotonic() > deadline or not select.select([caller], [], [], 120)[0]:
                raise RuntimeError("no %r from the door" % marker)
            chunk = caller.recv(65536)
            if not chunk:
                raise RuntimeError("the door hung up")
            got += chunk

    send_and_read(b"1\r", b"NUMBER OF PLAYS")
    send_and_read(b"+" * 20, b"25")
    send_and_read(b"\r", b"FOR A HARD COPY")
    send_and_read(b"\r", b"MENU ITEMS")
    for key in remote_bench.MENU_KEYS:
        send_and_read(key.encode(), remote_bench.PROMPT + key.encode())
    caller.sendall(b"6\r")


def symbol_addresses(door):
    """Each function's address, by the name callgrind gives it (demangled)."""
    out = {}
    nm = subprocess.run(["nm", "-C", "--defined-only", door], capture_output=True, text=True, check=True).stdout
    for line in nm.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in "tTwWiI":
            out.setdefault(parts[2], int(parts[0], 16))
            # perf names a function without its parameters.
            out.setdefault(parts[2].split("(")[0], int(parts[0], 16))
    return out


def input_sections(map_file):
    """The code's input sections of the link: (address, size, section, file), by address."""
    sections = []
    in_memory_map = False
    pending = None
    with open(map_file) as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                in_memory_map = True
                continue
            if not in_memory_map:
                continue
            m = re.match(r"^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line.rstrip("\n"))
            if m:
                pending = None
                sections.append((int(m.group(2), 16), int(m.group(3), 16), m.group(1), m.group(4)))
                continue
            m = re.match(r"^ (\.text\S*)$", line.rstrip("\n"))
            if m:
                pending = m.group(1)
                continue
            if pending:
                m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line.rstrip("\n"))
                if m:
                    sections.append((int(m.group(1), 16), int(m.group(2), 16), pending, m.group(3)))
                pending = None
    sections.sort()
    return [s for s in sections if s[1] > 0]


def script_line(section, where):
    """The linker script's pattern for one input section.  A function the
    link-time optimisation made local to its part of the program has a
    numbered section (name.lto_priv.0) whose number may change with any
    link: the pattern takes every number."""
    section = re.sub(r"\.lto_priv\.\d+$", ".lto_priv.*", section)
    archive = re.match(r"^.*/([^/()]+\.a)\(([^()]+)\)$", where)
    if archive:
        return "*%s:%s(%s)" % (archive.group(1), archive.group(2), section)
    if section == ".text":
        # A file's whole code (the start-up objects): named by its file.
        return "*%s(.text)" % os.path.basename(where)
    return "*(%s)" % section


GROUPS = ("/* a key at the menu */", "/* a headless call */", "/* besides, at the sysop's console */")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(REPO, "build"))
    p.add_argument("--out", default=os.path.join(REPO, "cmake", "door_layout.ld"))
    p.add_argument("--add", action="store_true", help="keep what the script at --out lists, and add to it")
    a = p.parse_args()
    build = os.path.abspath(a.build)
    door = os.path.join(build, "drawpick")
    map_file = door + ".map"
    if not os.path.exists(map_file):
        sys.exit("no link map at %s (the door is linked whole only where the static libraries link)" % map_file)
    addresses = symbol_addresses(door)
    sections = input_sections(map_file)
    starts = [s[0] for s in sections]

    def patterns(addresses_run):
        """The script's patterns for the input sections holding these addresses, in the link's order."""
        chosen = {}
        for address in addresses_run:
            i = bisect.bisect_right(starts, address) - 1
            if i >= 0 and address < sections[i][0] + sections[i][1]:
                chosen[sections[i][0]] = sections[i]
        return [script_line(section, where) for _, (_, _, section, where) in sorted(chosen.items())]

    # Headless first, as a board runs a door per caller; then what the
    # sysop's console adds, so that a headless call runs none of it.
    groups = [[], [], []]
    if a.add and os.path.exists(a.out):
        group = 0
        with open(a.out) as f:
            for line in f:
                line = line.strip()
                if line in GROUPS:
                    group = GROUPS.index(line)
                elif line.startswith("*"):
                    groups[group].append(line)
    # The keys at the menu are taken again each time: they go first, and
    # what the call lists besides keeps its place after them.
    implementations = chosen_implementations(build)
    keys = key_functions(build)
    key_patterns = patterns([addresses[name] for name in keys if name in addresses])
    new = len([pattern for pattern in key_patterns if pattern not in groups[0]])
    groups[0] = key_patterns
    headless = executed_functions(build, None) | faulting_functions(build, None)
    run = [addresses[name] for name in headless if name in addresses] + implementations
    for pattern in patterns(run):
        if pattern not in groups[0] and pattern not in groups[1]:
            groups[1].append(pattern)
            new += 1
    console = Console()
    at_console = executed_functions(build, console) | faulting_functions(build, console)
    console.close()
    for pattern in patterns(addresses[name] for name in at_console if name in addresses):
        if pattern not in groups[0] and pattern not in groups[1] and pattern not in groups[2]:
            groups[2].append(pattern)
            new += 1
    groups[1] = [pattern for pattern in groups[1] if pattern not in groups[0]]
    groups[2] = [pattern for pattern in groups[2] if pattern not in groups[0] and pattern not in groups[1]]
    with open(a.out, "w") as f:
        f.write("/* The code remote calls run, placed before the rest (%d input sections):\n"
                "   written by bench/text_layout.py from calls of the built door; see there. */\n"
                % sum(len(group) for group in groups))
        f.write("SECTIONS\n{\n  .text.call :\n  {\n")
        for title, group in zip(GROUPS, groups):
            f.write("    %s\n" % title)
            for pattern in group:
                f.write("    %s\n" % pattern)
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print("%s: %d input sections for a key at the menu, %d more for a headless call, %d more at the sysop's "
          "console (%d new)" % (a.out, len(groups[0]), len(groups[1]), len(groups[2]), new))


if __name__ == "__main__":
    main()
