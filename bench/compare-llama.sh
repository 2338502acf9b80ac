#!/usr/bin/env bash
# The on-device language model through our engine (LanguageModelBench --run) against llama's
# C API driven alone (LlamaReferenceBench, the way llama-bench measures), both linked to the
# same llama and ggml builds, on one random-weight model file of Qwen2.5 1.5B's shape (Q4_K)
# whose head loops over a fixed plan, in one run.
#
# For each thread count the sides alternate RUNS times, each a fresh process (the page cache
# is warm after the first load); the medians are compared. Both sides time the same work: a
# prompt that fills the context's first 512 positions in one batch, and 128 tokens generated
# one at a time from the context's start (where in the context a token is evaluated changes
# its cost: generating at positions 500-640 took 14-21 % longer here than at 0-128). Prints
# prompt and generation tokens/s and their ratio ours / reference (goal: at least 1.0), load
# time (goal: at most 2 s), resident memory after the load and after one exchange (goal: at
# most the file size + 640 MiB), the prefix-reuse gain of our engine, and a correction of a
# one-minute dictation (about 300 prompt tokens, 150 answer tokens; the reference given the
# same prompt length): the time to its first token (goal: at most 1.5 s on 4 threads) and to
# its end (goal: at most 4 s on 4 threads).
#
#   bench/compare-llama.sh            (THREADS="2 4 8", RUNS=3 by default; MODEL=FILE takes a
#                                      file written by LanguageModelBench --prepare before)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-3}"
thread_counts="${THREADS:-2 4 8}"
jobs="${JOBS:-4}"
build="$root/build/bench-release"

cmake --preset release -B "$build" -DVELORY_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target LanguageModelBench LlamaReferenceBench -j "$jobs" >/dev/null
ours="$build/bench/LanguageModelBench"
reference="$build/bench/LlamaReferenceBench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
model="${MODEL:-$work/model.gguf}"
[[ -n "${MODEL:-}" ]] || "$ours" --prepare "$work" 2>/dev/null
file_mib=$(( $(stat -c %s "$model") / 1048576 ))
cat "$model" >/dev/null  # warm the page cache

value() { grep "^$1=" | cut -d= -f2; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "model: ${file_mib} MiB, Qwen2.5 1.5B shape, Q4_K, random weights; runs: $runs"
for threads in $thread_counts; do
  declare -A o=() r=()
  keys="load_ms rss_load_mib prompt_tps gen_tps rss_exchange_mib prefix_gain first_token_ms correction_ms"
  for key in $keys; do o[$key]=""; r[$key]=""; done
  for ((i = 0; i < runs; i++)); do
    out="$("$reference" --run "$model" "$threads" 2>/dev/null)"
    for key in load_ms rss_load_mib prompt_tps gen_tps rss_exchange_mib; do r[$key]+=" $(value "$key" <<<"$out")"; done
    out="$("$ours" --run "$model" "$threads" 2>/dev/null)"
    for key in $keys; do o[$key]+=" $(value "$key" <<<"$out")"; done
    prompt_tokens="$(value correction_prompt_tokens <<<"$out")"
    r[first_token_ms]+=" $("$reference" --exchange "$model" "$threads" "$prompt_tokens" 1 1 2>/dev/null | value exchange_ms)"
    r[correction_ms]+=" $("$reference" --exchange "$model" "$threads" "$prompt_tokens" 150 1 2>/dev/null | value exchange_ms)"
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
  printf '  %-26s %12s %12s   goal <= 1500 (4 threads)\n' "first token, 300 (ms)" \
    "$(m "${o[first_token_ms]}")" "$(m "${r[first_token_ms]}")"
  printf '  %-26s %12s %12s   goal <= 4000 (4 threads)\n' "correction 300+150 (ms)" \
    "$(m "${o[correction_ms]}")" "$(m "${r[correction_ms]}")"
done
