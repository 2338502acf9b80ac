#!/usr/bin/env bash
# The application's start to its icon embedded in the tray host's panel, and its resident
# memory after ten seconds of idling, side by side with a bare QSystemTrayIcon program of the
# same Qt, in one run on a private Xvfb with trayer and a private session bus. Prints the
# medians of five repetitions of three starts each. Build the release preset first:
#   cmake --preset release && cmake --build build/release -j3 --target TrayStartBench
# Usage: bench/compare-tray.sh [build dir]
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/release}"
bench="$build/bench/TrayStartBench"
[[ -x "$bench" ]] || { echo "compare-tray: $bench not built" >&2; exit 1; }
command -v trayer >/dev/null || { echo "compare-tray: trayer is not installed (scripts/bootstrap)" >&2; exit 1; }

work="$(mktemp -d)"
source "$top/bench/private-xvfb.sh"
start_private_xvfb "$work"
DISPLAY="$display" trayer --edge top --align right --widthtype request --height 24 --transparent false \
  >"$work/trayer.log" 2>&1 &
trayer_pid=$!
trap 'kill "$trayer_pid" 2>/dev/null; kill "$private_xvfb_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -q '"panel"' && break
  sleep 0.05
done

DISPLAY="$display" dbus-run-session -- "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$work/tray.json" >/dev/null 2>"$work/bench.log" ||
  { cat "$work/bench.log" >&2; exit 1; }

field() {  # field BENCHMARK KEY: the median aggregate's value of KEY
  grep -A20 "\"name\": \"$1/iterations:3/manual_time_median\"" "$work/tray.json" | grep "\"$2\"" |
    head -n1 | sed -E 's/.*: ([0-9.e+-]+).*/\1/'
}
ours=$(field BM_Velory real_time)
theirs=$(field BM_BareTrayIcon real_time)
ours_rss=$(field BM_Velory idle_rss_MiB)
theirs_rss=$(field BM_BareTrayIcon idle_rss_MiB)
printf 'start to icon   velory %8.1f ms   bare tray icon %8.1f ms   ratio %.2f\n' "$ours" "$theirs" \
  "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
printf 'idle RSS        velory %8.1f MiB  bare tray icon %8.1f MiB  ratio %.2f\n' "$ours_rss" "$theirs_rss" \
  "$(awk -v a="$ours_rss" -v b="$theirs_rss" 'BEGIN { print a / b }')"
