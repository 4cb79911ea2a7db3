#!/usr/bin/env bash
# CPU the door uses while a remote caller sits at the menu without typing:
# the built door on a copy of the demo board, a caller on a listen: line
# who answers the ANSI question and then waits.  Counts every thread of the
# door (the hardware thread included) from the moment the menu is there.
#   bench/serial_idle_cpu.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
seconds=${1:-60}
cmake --build "$build" --target drawpick make-pcboard-sys >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/drawpick-idle.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp -R demo/. "$scratch/"
"$build/make-pcboard-sys" --users "$scratch/PCB/USERS" --out "$scratch/PCB/PCBOARD.SYS" --record 2 --time 30 \
  --graphics N >/dev/null
python3 - "$scratch" "$(pwd)/$build/drawpick" "$seconds" <<'PY'
import glob, os, socket, subprocess, sys, time
scratch, binary, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
probe = socket.socket(); probe.bind(("127.0.0.1", 0)); port = probe.getsockname()[1]; probe.close()
env = {"DOSDRIVE_C": scratch, "COM1": "listen:127.0.0.1:%d" % port, "PATH": "/usr/bin:/bin", "TERM": "dumb"}
door = subprocess.Popen([binary, "DRAWPICK.CFG", "C:\\PCB"], cwd=os.path.join(scratch, "DOOR"), env=env,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for _ in range(500):
    try:
        line = socket.create_connection(("127.0.0.1", port)); break
    except OSError:
        time.sleep(0.02)
got = b""
while b"\x1b[6n" not in got: got += line.recv(4096)
line.send(b"\x1b[24;80R")
while b"MENU ITEMS" not in got: got += line.recv(4096)
time.sleep(1)
def cpu_ms():
    # utime + stime of the whole process (every thread), in clock ticks
    fields = open("/proc/%d/stat" % door.pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")
threads = len(glob.glob("/proc/%d/task/*" % door.pid))
perf = subprocess.run(["sh", "-c", "command -v perf"], capture_output=True).returncode == 0
before, start = cpu_ms(), time.time()
if perf:
    # task-clock of every thread, to the microsecond
    out = subprocess.run(["perf", "stat", "-x,", "-e", "task-clock", "-p", str(door.pid), "sleep", str(seconds)],
                         capture_output=True, text=True).stderr
    used = next(float(l.split(",")[0]) for l in out.splitlines() if "task-clock" in l)
    how = "perf task-clock"
else:
    time.sleep(seconds)
    used = cpu_ms() - before
    how = "clock ticks, 10 ms steps"
elapsed = time.time() - start
print("idle at the menu for %.0f s: %.2f ms of CPU in %d threads (%.4f %% of a core; %s)"
      % (elapsed, used, threads, 100.0 * used / 1000.0 / elapsed, how))
line.send(b"6\r")
door.wait(timeout=30)
PY
