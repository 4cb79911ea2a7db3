#!/usr/bin/env python3
"""What finding out the caller's character set costs at the start of a call.

    bench/charset_probe.py [--door build/drawpick] [--runs 7]

For each case the built door runs on a stdio line of two pipes (COM1=stdio)
on a scratch copy of the demo board, and the figure is the time from the
process start to the menu's first item on the line (median, min and max over
--runs calls).  The caller's terminal answers the cursor-position request at
once (column 2 after the probe, as a UTF-8 terminal does), or never.

  cp437, ANSI asked       CHARSET=cp437, the drop file's graphics N: the ANSI
                          question alone (the baseline)
  auto, ANSI asked        CHARSET=auto: the probe rides on the ANSI question
  cp437, ANSI known       graphics Y: nothing is asked (the baseline)
  auto, ANSI known        the probe goes on its own
  auto, ANSI known, mute  the same, with a terminal that never answers

Not a test: the figures are printed, nothing is judged.
"""
import argparse
import os
import select
import shutil
import statistics
import subprocess
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MENU = b"MENU ITEMS"


def one_call(door, charset, graphics, answers):
    """Seconds from the door's start to its menu on the line."""
    board = tempfile.mkdtemp(prefix="drawpick-probe-")
    try:
        shutil.copytree(os.path.join(REPO, "demo"), board, dirs_exist_ok=True)
        subprocess.run([os.path.join(os.path.dirname(door), "make-pcboard-sys"), "--users",
                        os.path.join(board, "PCB", "USERS"), "--out", os.path.join(board, "PCB", "PCBOARD.SYS"),
                        "--record", "2", "--graphics", graphics], stdout=subprocess.DEVNULL, check=True)
        env = {"DOSDRIVE_C": board, "COM1": "stdio", "CHARSET": charset, "PATH": "/usr/bin:/bin"}
        door_in, to_door = os.pipe()
        from_door, door_out = os.pipe()
        start = time.monotonic()
        proc = subprocess.Popen([door, "DRAWPICK.CFG", "C:\\PCB"], cwd=os.path.join(board, "DOOR"), stdin=door_in,
                                stdout=door_out, stderr=subprocess.DEVNULL, env=env)
        os.close(door_in)
        os.close(door_out)
        received = b""
        answered = False
        while MENU not in received:
            ready, _, _ = select.select([from_door], [], [], 20)
            if not ready:
                break
            received += os.read(from_door, 65536)
            if answers and not answered and b"\x1b[6n" in received:
                os.write(to_door, b"\x1b[1;2R")
                answered = True
        took = time.monotonic() - start
        os.close(to_door)  # the caller hangs up
        proc.wait()
        os.close(from_door)
        return took
    finally:
        shutil.rmtree(board, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--door", default=os.path.join(REPO, "build", "drawpick"))
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    cases = [
        ("cp437, ANSI asked", "cp437", "N", True),
        ("auto, ANSI asked", "auto", "N", True),
        ("cp437, ANSI known", "cp437", "Y", True),
        ("auto, ANSI known", "auto", "Y", True),
        ("auto, ANSI known, mute", "auto", "Y", False),
    ]
    for name, charset, graphics, answers in cases:
        times = [one_call(args.door, charset, graphics, answers) * 1000 for _ in range(args.runs)]
        print(f"{name:24} median {statistics.median(times):7.1f} ms  (min {min(times):.1f}, max {max(times):.1f})")


if __name__ == "__main__":
    main()
