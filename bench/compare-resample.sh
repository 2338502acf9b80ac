#!/usr/bin/env bash
# Converts one generated 48 kHz stereo recording to 16 kHz mono (channel 1, high-quality
# resampling, 32-bit float raw in and out) with our converter and with sox, in one run,
# and prints the best time of each and the ratio. Build the release preset first:
#   cmake --preset release -B build/release && cmake --build build/release -j4
# Usage: bench/compare-resample.sh [build dir] [seconds of audio]
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/release}"
seconds="${2:-600}"
bench="$build/bench/AudioBench"
runs=3

[[ -x "$bench" ]] || { echo "compare-resample: $bench not built" >&2; exit 1; }
command -v sox >/dev/null || { echo "compare-resample: sox is not installed (scripts/bootstrap)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
raw=(-t raw -e floating-point -b 32)

# Channel 1 at 440 Hz, channel 2 at 1 kHz, so taking the wrong channel would show.
sox -n -r 48000 -c 2 "${raw[@]}" "$work/in.f32" synth "$seconds" sine 440 sine 1000

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

best_sox=""
for ((i = 0; i < runs; i++)); do
  start=$(now_ms)
  sox -r 48000 -c 2 "${raw[@]}" "$work/in.f32" "${raw[@]}" "$work/sox.f32" remix 1 rate -h 16000
  took=$(( $(now_ms) - start ))
  if [[ -z "$best_sox" || $took -lt $best_sox ]]; then best_sox=$took; fi
done

VELORY_RESAMPLE_INPUT="$work/in.f32" VELORY_RESAMPLE_OUTPUT="$work/ours.f32" \
  "$bench" --benchmark_filter='^BM_ConvertFile/' --benchmark_repetitions="$runs" \
  --benchmark_format=json --benchmark_out="$work/ours.json" >/dev/null
# The best single-run wall time in milliseconds among the repetitions.
best_ours=$(grep -E '"run_type": "iteration"|"real_time"' "$work/ours.json" |
  grep -A1 '"iteration"' | grep '"real_time"' | sed -E 's/.*: ([0-9.e+]+).*/\1/' |
  awk 'NR == 1 || $1 < m { m = $1 } END { printf "%.0f", m }')

ours_bytes=$(stat -c %s "$work/ours.f32")
sox_bytes=$(stat -c %s "$work/sox.f32")
echo "input:  ${seconds} s of 48 kHz stereo float ($(stat -c %s "$work/in.f32") bytes)"
echo "output: ours ${ours_bytes} bytes, sox ${sox_bytes} bytes"
echo "ours:   ${best_ours} ms (best of $runs)"
echo "sox:    ${best_sox} ms (best of $runs)"
awk -v o="$best_ours" -v s="$best_sox" 'BEGIN { printf "ratio:  ours / sox = %.2f\n", o / s }'
