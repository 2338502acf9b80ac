#!/usr/bin/env bash
# Pastes one sentence into the paste target program with our paste service and with
# `xdotool key ctrl+v`, in one run, on a private Xvfb, and prints the mean of each and the
# ratio. Build the test preset first (the target program is built with the tests):
#   cmake --preset test && cmake --build build/test -j3 --target PasteBench
# Usage: bench/compare-paste.sh [build dir]
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/test}"
bench="$build/bench/PasteBench"
[[ -x "$bench" ]] || { echo "compare-paste: $bench not built" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "compare-paste: xdotool is not installed (scripts/bootstrap)" >&2; exit 1; }

work="$(mktemp -d)"
source "$top/bench/private-xvfb.sh"
start_private_xvfb "$work"

DISPLAY="$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
  "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$work/paste.json" >/dev/null

mean() {
  grep -A12 "\"name\": \"$1/real_time_mean\"" "$work/paste.json" | grep '"real_time"' | head -n1 |
    sed -E 's/.*: ([0-9.e+-]+).*/\1/'
}
ours=$(mean BM_PasteService)
theirs=$(mean BM_XdotoolCtrlV)
printf 'paste service   %8.2f ms (keystroke delay taken out)\n' "$ours"
printf 'xdotool ctrl+v  %8.2f ms\n' "$theirs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio           %8.2f (ours / xdotool)\n", a / b }'
