#!/usr/bin/env bash
# The application's start to its icon embedded in the tray host's panel (wall time, and the
# processor time used by then, which a busy machine changes less), and its resident memory
# and mapped shared libraries after ten seconds of idling, side by side with a bare
# QSystemTrayIcon program of the same Qt, in one run on a private Xvfb with trayer and a
# private session bus. Prints the medians of five repetitions of three starts each. Then the
# program's memory through a day of use (after a dictation and after its windows have been
# opened and closed). Build the release preset first:
#   cmake --preset release && cmake --build build/release -j3 --target TrayStartBench velory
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

# The application starts as it does at every login of a person who has set it up: its key is
# in the session's keyring (a private one, on the private bus, unlocked as a login unlocks
# it), so it shows no setup window and warms its connection as such a start does.
mkdir -p "$work/keyring/data" "$work/keyring/runtime"
chmod 700 "$work/keyring/runtime"
DISPLAY="$display" dbus-run-session -- bash -c '
  work=$1; shift
  printf "velory-bench\n" | XDG_DATA_HOME="$work/keyring/data" XDG_RUNTIME_DIR="$work/keyring/runtime" \
    gnome-keyring-daemon --unlock --components=secrets --foreground >"$work/keyring.log" 2>&1 &
  keyring=$!
  for _ in $(seq 200); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.05
  done
  printf "gsk_bench_key" | secret-tool store --label="velory: groq_api_key" service com.zem.velory account groq_api_key ||
    { echo "compare-tray: the key could not be stored in the private keyring" >&2; kill "$keyring"; exit 1; }
  "$@"; status=$?
  kill "$keyring"
  exit "$status"' bench "$work" "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$work/tray.json" >/dev/null 2>"$work/bench.log" ||
  { cat "$work/bench.log" >&2; exit 1; }

field() {  # field BENCHMARK KEY: the median aggregate's value of KEY
  grep -A20 "\"name\": \"$1/iterations:3/manual_time_median\"" "$work/tray.json" | grep "\"$2\"" |
    head -n1 | sed -E 's/.*: ([0-9.e+-]+).*/\1/'
}
ours=$(field BM_Velory real_time)
theirs=$(field BM_BareTrayIcon real_time)
ours_cpu=$(field BM_Velory cpu_ms_to_icon)
theirs_cpu=$(field BM_BareTrayIcon cpu_ms_to_icon)
ours_libs=$(field BM_Velory idle_libraries)
theirs_libs=$(field BM_BareTrayIcon idle_libraries)
ours_rss=$(field BM_Velory idle_rss_MiB)
theirs_rss=$(field BM_BareTrayIcon idle_rss_MiB)
printf 'start to icon   velory %8.1f ms   bare tray icon %8.1f ms   ratio %.2f\n' "$ours" "$theirs" \
  "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
printf 'idle RSS        velory %8.1f MiB  bare tray icon %8.1f MiB  ratio %.2f\n' "$ours_rss" "$theirs_rss" \
  "$(awk -v a="$ours_rss" -v b="$theirs_rss" 'BEGIN { print a / b }')"
printf 'cpu to icon     velory %8.1f ms   bare tray icon %8.1f ms   ratio %.2f\n' "$ours_cpu" "$theirs_cpu" \
  "$(awk -v a="$ours_cpu" -v b="$theirs_cpu" 'BEGIN { print a / b }')"
printf 'idle libraries  velory %8.0f      bare tray icon %8.0f\n' "$ours_libs" "$theirs_libs"

# Through a person's day (bench/window_memory.py drives the release program on a journey's
# private desktop, with its accessibility tree published): idle, after one dictation, after the
# meeting, history and settings windows have been opened and closed.
app="$build/velory/velory"
if [[ -x "$app" ]]; then
  VELORY_APP_BINARY="$app" VELORY_JOURNEY_OUTPUT="$work/journeys" /usr/bin/python3 -B "$top/bench/window_memory.py" \
    >"$work/day.txt" 2>"$work/day.log" || { tail -n 40 "$work/day.log" >&2; exit 1; }
  day() { grep "^$1=" "$work/day.txt" | cut -d= -f2; }
  idle=$(day idle_rss_mib)
  printf 'through a day   idle %.1f MiB (%s libraries mapped), after one dictation %.1f MiB (+%.1f),\n' \
    "$idle" "$(day idle_libraries)" "$(day dictation_rss_mib)" "$(awk -v a="$(day dictation_rss_mib)" -v b="$idle" 'BEGIN { print a - b }')"
  printf '                after the meeting, history and settings windows %.1f MiB (+%.1f; goal at most +10)\n' \
    "$(day windows_rss_mib)" "$(awk -v a="$(day windows_rss_mib)" -v b="$idle" 'BEGIN { print a - b }')"
else
  echo "compare-tray: $app not built: the day's memory is left out (cmake --build build/release --target velory)"
fi
