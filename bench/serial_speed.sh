#!/usr/bin/env bash
# The caller's line, measured on this machine through the door's own UART
# driver and output funnel with a caller on a loopback TCP connection, each
# figure beside its raw baseline taken in the same run by the same caller
# code: output in non-stop mode against a program that only sends (64 KiB
# and 80-byte sends), and the key-to-echo round trip against a plain echo
# loop.  The door and its baselines take turns, REPEATS rounds of each, and
# the middle figure of each kind is taken, so that a disturbed (or a lucky)
# moment on a shared machine falls on both alike and decides nothing.  For
# the round trip, whose single runs differ by half from one moment to the
# next on a virtual machine, one caller alternates its keys between the door
# and the echo loop within each run, so that both meet the machine in the
# same state.  The menu's answer to a key (the cursor placed, the key, the
# cursor back: three writes of the door's) is measured the same way.
#   bench/serial_speed.sh [MEGABYTES] [KEYS] [REPEATS]
set -euo pipefail
# The head of this file is its help; every argument is a whole number.
for arg in "$@"; do
  case "$arg" in
    -h | --help) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *[!0-9]* | '') echo "usage: bench/serial_speed.sh [MEGABYTES] [KEYS] [REPEATS] (see --help)" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
build=${BUILD:-build}
megabytes=${1:-20}
keys=${2:-500}
repeats=${3:-5}
cmake --build "$build" --target serial-bench >/dev/null
bench="$build/serial-bench"

log=$(mktemp "${TMPDIR:-/tmp}/serial-speed.XXXXXX")
trap 'rm -f "$log"' EXIT

# One run's figure NAME (its "name=value" line on standard output).
run() {
  local name=$1
  shift
  "$bench" "$@" 2>>"$log" | sed -n "s/.*\\b$name=\\([0-9.]*\\).*/\\1/p"
}

# The middle of a list of numbers.
middle() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

door=() raw64k=() raw80=() door_echo=() raw_echo=() door_answer=() raw_answer=()
for ((i = 0; i < repeats; i++)); do
  door+=("$(run mb_per_s throughput "$megabytes")")
  # 64 KiB sends finish 20 MB in a few milliseconds: ten times as much keeps
  # the clock's share small (the figure is a rate either way).
  raw64k+=("$(run mb_per_s raw-throughput "$((megabytes * 10))" 65536)")
  raw80+=("$(run mb_per_s raw-throughput "$megabytes" 80)")
  pair=$("$bench" latency-pair "$keys" 2>>"$log")
  door_echo+=("$(sed -n 's/.*door_us=\([0-9.]*\).*/\1/p' <<<"$pair")")
  raw_echo+=("$(sed -n 's/.*raw_us=\([0-9.]*\).*/\1/p' <<<"$pair")")
  pair=$("$bench" answer-pair "$keys" 2>>"$log")
  door_answer+=("$(sed -n 's/.*door_us=\([0-9.]*\).*/\1/p' <<<"$pair")")
  raw_answer+=("$(sed -n 's/.*raw_us=\([0-9.]*\).*/\1/p' <<<"$pair")")
done

cat "$log" >&2
awk -v door="$(middle "${door[@]}")" -v raw64k="$(middle "${raw64k[@]}")" -v raw80="$(middle "${raw80[@]}")" \
    -v de="$(middle "${door_echo[@]}")" -v re="$(middle "${raw_echo[@]}")" \
    -v da="$(middle "${door_answer[@]}")" -v ra="$(middle "${raw_answer[@]}")" -v n="$repeats" 'BEGIN {
  printf "\nthe middle of %d runs of each\n", n
  printf "%-44s %12s %12s %9s   %s\n", "figure", "door", "raw", "ratio", "aim"
  printf "%-44s %7.2f MB/s %7.1f MB/s %8.2f%%   at least 5%%\n", "output to a TCP caller (raw: 64 KiB sends)", door, raw64k, 100 * door / raw64k
  printf "%-44s %7.2f MB/s %7.2f MB/s %9.2f   at least 2\n", "output to a TCP caller (raw: 80-byte sends)", door, raw80, door / raw80
  printf "%-44s %10.0f us %10.0f us %9.2f   at most 1.3\n", "key to echo over TCP, median", de, re, de / re
  printf "%-44s %10.0f us %10.0f us %9.2f   at most 1.3\n", "key to the menu'"'"'s answer over TCP, median", da, ra, da / ra
}'
