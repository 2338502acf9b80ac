#!/usr/bin/env bash
# The dictation road from the release to the paste keystroke for a 30 s recording (the
# provider's time and the paste's fixed 0.05 s left out) and the same steps by sox, xclip
# and `xdotool key ctrl+v`, in one run, on a private Xvfb; prints the median of each and
# the ratio. Build the test preset first (the target program is built with the tests):
#   cmake --preset test && cmake --build build/test -j3 --target DictationBench
# Usage: bench/compare-dictation.sh [build dir]
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/test}"
bench="$build/bench/DictationBench"
[[ -x "$bench" ]] || { echo "compare-dictation: $bench not built" >&2; exit 1; }
for tool in sox xclip xdotool; do
  command -v "$tool" >/dev/null || { echo "compare-dictation: $tool is not installed (scripts/bootstrap)" >&2; exit 1; }
done

work="$(mktemp -d)"
source "$top/bench/private-xvfb.sh"
start_private_xvfb "$work"

DISPLAY="$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
  "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$work/dictation.json" >/dev/null

median() {
  grep -A12 "\"name\": \"$1/iterations:20/manual_time_median\"" "$work/dictation.json" | grep '"real_time"' |
    head -n1 | sed -E 's/.*: ([0-9.e+-]+).*/\1/'
}
ours=$(median BM_DictationRoad)
theirs=$(median BM_CommandLineTools)
printf 'dictation road       %8.2f ms (release to keystroke, provider and 0.05 s taken out)\n' "$ours"
printf 'sox, xclip, xdotool  %8.2f ms\n' "$theirs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio                %8.2f (ours / tools)\n", a / b }'
