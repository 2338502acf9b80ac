#!/usr/bin/env bash
# The clustering diarization engine beside whisper.cpp's own VAD program
# (whisper-vad-speech-segments, built from the same whisper.cpp source with the project's
# options), on one hour of generated conversation, the same VAD file and the same thread
# count, both held to the same two cores with taskset. The VAD pass is the engine's first
# stage, so the reference shows what the rest of the pipeline adds. Goal: at most 30 s per
# hour of one channel on 2 cores.
#
# Then a 2-hour channel (the diarization service's cap) for the engine's peak anonymous
# memory; goal: at most 200 MB. The samples are mapped from a file, as the service maps the
# spool file, so they are not anonymous memory.
#
# Build the release preset first (cmake --preset release && cmake --build --preset release
# --target DiarizationBench); the script builds the reference itself, beside it.
#
#   bench/compare-diarization.sh          (CORES=0,1 HOURS=1 by default)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cores="${CORES:-0,1}"
hours="${HOURS:-1}"
jobs="${JOBS:-3}"
threads=2
ref_build="$root/build/whisper-cli"
ours="$root/build/release/bench/DiarizationBench"
vad="$root/.deps/silero-vad/ggml-silero-v6.2.0.bin"
[[ -x "$ours" ]] || { echo "compare-diarization: $ours not built (cmake --build --preset release)" >&2; exit 1; }
[[ -f "$vad" ]] || { echo "compare-diarization: $vad missing (scripts/bootstrap)" >&2; exit 1; }

cmake -S "$root/.deps/whisper.cpp" -B "$ref_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF -DGGML_NATIVE=OFF \
  -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF -DWHISPER_SDL2=OFF >/dev/null
cmake --build "$ref_build" --target whisper-vad-speech-segments -j "$jobs" >/dev/null
reference="$ref_build/bin/whisper-vad-speech-segments"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seconds=$((hours * 3600))
"$ours" --prepare "$work" "$seconds"

now_ns() { date +%s%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

t0=$(now_ns)
taskset -c "$cores" "$reference" -f "$work/speech.wav" -vm "$vad" -t "$threads" -np >/dev/null 2>&1
t1=$(now_ns)
ref_s=$(elapsed "$t0" "$t1")

t0=$(now_ns)
ours_line="$(taskset -c "$cores" "$ours" --once "$work/speech.f32" "$threads" 2>"$work/stages.log")"
t1=$(now_ns)
ours_s=$(elapsed "$t0" "$t1")

echo "$hours h of one channel on cores $cores, $threads threads:"
printf "  %-36s %8s s\n" "whisper-vad-speech-segments (VAD)" "$ref_s" "DiarizationBench --once (all)" "$ours_s"
echo "  ours: $ours_line"
sed -nE 's/.*Diarization: /  stages: /p' "$work/stages.log"
awk -v o="$ours_s" -v r="$ref_s" -v h="$hours" 'BEGIN {
  printf "  ratio ours / VAD alone: %.2f; ours per hour: %.1f s (goal <= 30 s)\n", o / r, o / h }'

rm -f "$work/speech.wav" "$work/speech.f32"
"$ours" --prepare "$work" 7200
rm -f "$work/speech.wav"
echo "2 h of one channel:"
echo "  ours: $(taskset -c "$cores" "$ours" --once "$work/speech.f32" "$threads" 2>/dev/null) (goal <= 200 MB)"
