#!/usr/bin/env bash
# Converts one generated 48 kHz stereo recording to 16 kHz mono (channel 1, high-quality
# resampling, 32-bit float raw in and out) with our converter and with sox, in one run.
# Both stream the file through in fixed buffers, reading and writing included; each run is
# a whole process timed from outside, and the best wall time and the peak resident memory
# of each side are printed with the ratio. Build the release preset first:
#   cmake --preset release && cmake --build --preset release
# Usage: bench/compare-resample.sh [build dir] [seconds of audio]
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/release}"
seconds="${2:-600}"
bench="$build/bench/AudioBench"
runs=3

[[ -x "$bench" ]] || { echo "compare-resample: $bench not built (cmake --build --preset release)" >&2; exit 1; }
command -v sox >/dev/null || { echo "compare-resample: sox is not installed (scripts/bootstrap)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "compare-resample: /usr/bin/time is not installed (scripts/bootstrap)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
raw=(-t raw -e floating-point -b 32)

# Channel 1 at 440 Hz, channel 2 at 1 kHz, so taking the wrong channel would show.
sox -n -r 48000 -c 2 "${raw[@]}" "$work/in.f32" synth "$seconds" sine 440 sine 1000

# Runs the command under /usr/bin/time and keeps the best wall time (ms) and the largest
# peak resident size (KB) in the named variables.
measure() {
  local -n best_ms=$1 peak_kb=$2
  shift 2
  local i wall rss ms
  best_ms="" peak_kb=0
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    read -r wall rss <"$work/time"
    ms=$(awk -v s="$wall" 'BEGIN { printf "%.0f", s * 1000 }')
    if [[ -z "$best_ms" || $ms -lt $best_ms ]]; then best_ms=$ms; fi
    if ((rss > peak_kb)); then peak_kb=$rss; fi
  done
}

measure sox_ms sox_kb sox -r 48000 -c 2 "${raw[@]}" "$work/in.f32" "${raw[@]}" "$work/sox.f32" remix 1 rate -h 16000
export VELORY_RESAMPLE_INPUT="$work/in.f32" VELORY_RESAMPLE_OUTPUT="$work/ours.f32"
measure ours_ms ours_kb "$bench" --benchmark_filter='^BM_ConvertFile/'

ours_bytes=$(stat -c %s "$work/ours.f32")
sox_bytes=$(stat -c %s "$work/sox.f32")
echo "input:  ${seconds} s of 48 kHz stereo float ($(stat -c %s "$work/in.f32") bytes)"
echo "output: ours ${ours_bytes} bytes, sox ${sox_bytes} bytes"
printf '%-6s %10s %16s\n' "" "best ms" "peak memory KB"
printf '%-6s %10s %16s\n' "ours" "$ours_ms" "$ours_kb" "sox" "$sox_ms" "$sox_kb"
awk -v o="$ours_ms" -v s="$sox_ms" -v om="$ours_kb" -v sm="$sox_kb" \
  'BEGIN { printf "ratio:  ours / sox = %.2f (time), %.2f (peak memory)\n", o / s, om / sm }'
