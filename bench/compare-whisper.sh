#!/usr/bin/env bash
# Our on-device provider against whisper.cpp's own command-line program (whisper-cli),
# both built from the same whisper.cpp source with the same flags, on the same model file
# and the same audio, with the same thread count and decoding settings, in one run.
#
# Each side runs as a fresh process that loads the model and transcribes the file once;
# the runs alternate, and the medians of the wall times are compared. Prints the ratio
# ours / whisper-cli (goal: at most 1.05) and whether both produced the same text.
#
# Build the release preset first (cmake --preset release && cmake --build --preset release);
# the script builds whisper-cli itself, beside it.
#
#   bench/compare-whisper.sh            (RUNS=9 by default)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-9}"
jobs="${JOBS:-3}"
cli_build="$root/build/whisper-cli"
ours="$root/build/release/bench/LocalWhisperBench"
[[ -x "$ours" ]] || { echo "compare-whisper: $ours not built (cmake --build --preset release)" >&2; exit 1; }

# whisper-cli: the same source and the same options the project's import uses
# (cmake/Whisper.cmake), examples on.
cmake -S "$root/.deps/whisper.cpp" -B "$cli_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF -DGGML_NATIVE=OFF \
  -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF -DWHISPER_SDL2=OFF >/dev/null
cmake --build "$cli_build" --target whisper-cli -j "$jobs" >/dev/null
cli="$cli_build/bin/whisper-cli"


work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
threads="$("$ours" --prepare "$work")"
model="$work/model.bin"
wav="$work/speech.wav"

# The provider's decoding settings, spelled as whisper-cli options: greedy (beam size 1)
# with 5 candidates above temperature 0, temperature 0 rising by 0.2, the entropy,
# log-probability and no-speech thresholds, timestamps on, a fixed language, no prompt.
# whisper-cli has no options for blank suppression or the limit on the first timestamp, so
# there it keeps its own defaults (blank suppressed, first timestamp at most 1 s) where the
# provider turns both off; both only mask logits of a window's first token.
cli_args=(-m "$model" -f "$wav" -t "$threads" -l ja -bs 1 -bo 5 -tp 0 -tpi 0.2 -et 2.4 -lpt -1 -nth 0.6)

now_ns() { date +%s%N; }
cli_text="$("$cli" "${cli_args[@]}" 2>/dev/null | sed -E 's/^\[[^]]*\] *//' | tr -s ' \n' ' ' | sed -E 's/^ +| +$//g')"
ours_text="$("$ours" --once "$model" "$wav" 2>/dev/null | tr -s ' \n' ' ' | sed -E 's/^ +| +$//g')"

cli_times=()
ours_times=()
for ((i = 0; i < runs; i++)); do
  t0=$(now_ns); "$cli" "${cli_args[@]}" >/dev/null 2>&1; t1=$(now_ns)
  cli_times+=($(((t1 - t0) / 1000)))
  t0=$(now_ns); "$ours" --once "$model" "$wav" >/dev/null 2>&1; t1=$(now_ns)
  ours_times+=($(((t1 - t0) / 1000)))
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cli_median="$(median "${cli_times[@]}")"
ours_median="$(median "${ours_times[@]}")"

echo "model: $(du -h "$model" | cut -f1) random weights of the tiny shape; audio: 30 s; threads: $threads; runs: $runs"
echo "whisper-cli   median wall time: $((cli_median / 1000)) ms  (runs: ${cli_times[*]} us)"
echo "ours          median wall time: $((ours_median / 1000)) ms  (runs: ${ours_times[*]} us)"
awk -v o="$ours_median" -v c="$cli_median" 'BEGIN { printf "ratio ours / whisper-cli: %.3f (goal <= 1.05)\n", o / c }'
if [[ "$cli_text" == "$ours_text" ]]; then
  echo "texts: identical (${#ours_text} characters)"
else
  echo "texts: DIFFER"
  echo "  whisper-cli: $cli_text"
  echo "  ours:        $ours_text"
fi
