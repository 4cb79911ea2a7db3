#!/usr/bin/env bash
# Every figure of the README's "Speed and cost" table in one run, each
# beside its baseline where it has one:
#   the caller's line (bench/serial_speed.sh): output and key-to-echo over
#     loopback TCP, against a raw sender and a raw echo loop;
#   a remote call (bench/line_costs.py): wake-ups and CPU while the caller
#     idles at the menu, context switches and socket writes of one pick;
#   a remote call on a socket handed to the door, headless, as a board
#     runs a door per caller (bench/remote_bench.py): start to the menu
#     against a plain program writing the same screen, a key at the menu
#     against a plain echo loop, the door's own peak memory, and the
#     proportional set size a door of 50 calls at once;
#   a local call (bench/door_bench.py): start to the menu, CPU while
#     waiting, and the door's own peak memory against bash --norc.
#   bench/figures.sh [IDLE_SECONDS]
set -euo pipefail
# The head of this file is its help; every argument is a whole number.
for arg in "$@"; do
  case "$arg" in
    -h | --help) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *[!0-9]* | '') echo "usage: bench/figures.sh [IDLE_SECONDS] (see --help)" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
build=${BUILD:-build}
idle=${1:-60}
cmake --build "$build" --target drawpick make-pcboard-sys serial-bench bench-plain >/dev/null
echo "== the caller's line"
bench/serial_speed.sh 20 500 9 2>/dev/null
echo
echo "== a remote call"
python3 bench/line_costs.py --door "$build/drawpick" --idle "$idle" --picks 5
echo
echo "== a remote call on a socket handed to the door"
python3 bench/remote_bench.py --build "$build"
echo
echo "== a local call"
python3 bench/door_bench.py --door "$build/drawpick" --idle "$idle"
