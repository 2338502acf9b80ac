#!/usr/bin/env bash
# The on-device language model through our engine (LanguageModelBench --run) against llama's
# C API driven alone (LlamaReferenceBench, the way llama-bench measures), both linked to the
# same llama and ggml builds, on one random-weight model file of Qwen2.5 1.5B's shape (Q4_K)
# whose head loops over a fixed plan, in one run.
#
# For each thread count the sides alternate RUNS times, each a fresh process (the page cache
# is warm after the first load); the medians are compared. Prints prompt and generation
# tokens/s and their ratio ours / reference (goal: within 5 %), load time (goal: at most
# 2 s), resident memory after the load and after one exchange (goal: at most the file size
# + 640 MiB), and the prefix-reuse gain of our engine.
#
#   bench/compare-llama.sh            (THREADS="2 8", RUNS=3 by default)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-3}"
thread_counts="${THREADS:-2 8}"
jobs="${JOBS:-4}"
build="$root/build/bench-release"

cmake --preset release -B "$build" -DVELORY_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target LanguageModelBench LlamaReferenceBench -j "$jobs" >/dev/null
ours="$build/bench/LanguageModelBench"
reference="$build/bench/LlamaReferenceBench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$ours" --prepare "$work" 2>/dev/null
model="$work/model.gguf"
file_mib=$(( $(stat -c %s "$model") / 1048576 ))
cat "$model" >/dev/null  # warm the page cache

value() { grep "^$1=" | cut -d= -f2; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "model: ${file_mib} MiB, Qwen2.5 1.5B shape, Q4_K, random weights; runs: $runs"
for threads in $thread_counts; do
  declare -A o=() r=()
  for key in load_ms rss_load_mib prompt_tps gen_tps rss_exchange_mib prefix_gain; do o[$key]=""; r[$key]=""; done
  for ((i = 0; i < runs; i++)); do
    out="$("$reference" --run "$model" "$threads" 2>/dev/null)"
    for key in load_ms rss_load_mib prompt_tps gen_tps rss_exchange_mib; do r[$key]+=" $(value "$key" <<<"$out")"; done
    out="$("$ours" --run "$model" "$threads" 2>/dev/null)"
    for key in load_ms rss_load_mib prompt_tps gen_tps rss_exchange_mib prefix_gain; do o[$key]+=" $(value "$key" <<<"$out")"; done
  done
  m() { median ${1}; }
  echo "threads: $threads"
  printf '  %-26s %12s %12s %8s\n' "" "ours" "reference" "ratio"
  for key in prompt_tps gen_tps; do
    ours_v="$(m "${o[$key]}")"; ref_v="$(m "${r[$key]}")"
    printf '  %-26s %12s %12s %8s\n' "$key (tokens/s)" "$ours_v" "$ref_v" \
      "$(awk -v a="$ours_v" -v b="$ref_v" 'BEGIN { printf "%.3f", a / b }')"
  done
  printf '  %-26s %12s %12s   goal <= 2000\n' "load (ms)" "$(m "${o[load_ms]}")" "$(m "${r[load_ms]}")"
  printf '  %-26s %12s %12s\n' "RSS after load (MiB)" "$(m "${o[rss_load_mib]}")" "$(m "${r[rss_load_mib]}")"
  printf '  %-26s %12s %12s   goal <= %d\n' "RSS after exchange (MiB)" "$(m "${o[rss_exchange_mib]}")" \
    "$(m "${r[rss_exchange_mib]}")" $((file_mib + 640))
  printf '  %-26s %12s\n' "prefix-reuse gain (x)" "$(m "${o[prefix_gain]}")"
done
