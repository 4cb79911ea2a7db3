#!/usr/bin/env bash
# The caller's line, measured on this machine through the door's own UART
# driver and output funnel with a caller on a loopback TCP connection:
# output throughput in non-stop mode and the key-to-echo round trip.
#   bench/serial_speed.sh [MEGABYTES] [KEYS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
cmake --build "$build" --target serial-bench >/dev/null
"$build/serial-bench" throughput "${1:-20}" >/dev/null
"$build/serial-bench" latency "${2:-500}" >/dev/null
