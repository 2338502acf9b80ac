#!/usr/bin/env bash
# Live translation per segment on the on-device model (TranslationBench --run) against llama's
# C API driven alone (LlamaReferenceBench --exchange) with the same token counts, both linked
# to the same llama and ggml builds, on one random-weight model file of Qwen2.5 1.5B's shape
# (Q4_K), at THREADS threads (4 by default: the engine's choice on 4 cores with 8 hardware
# threads). A segment is 60 instruction tokens, 30 segment tokens and a 45-token answer.
#
# Prints the machine's cores, the cold and warm medians with and without the bans, the warm
# median beside a running decode of Whisper's tiny-shaped model, the reference's exchange of
# 90 prompt tokens and 45 answer tokens, and the ratio warm / reference. Goal: warm median at
# most 3,000 ms.
#
#   bench/compare-translation.sh            (THREADS=4 by default)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
threads="${THREADS:-4}"
jobs="${JOBS:-4}"
build="$root/build/bench-release"

cmake --preset release -B "$build" -DVELORY_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target TranslationBench LlamaReferenceBench -j "$jobs" >/dev/null
ours="$build/bench/TranslationBench"
reference="$build/bench/LlamaReferenceBench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$ours" --prepare "$work" 2>/dev/null
cat "$work/model.gguf" >/dev/null  # warm the page cache

value() { grep "^$1=" | cut -d= -f2; }
out="$("$ours" --run "$work" "$threads" 2>/dev/null)"
ref="$("$reference" --exchange "$work/model.gguf" "$threads" 90 45 2>/dev/null | value exchange_ms)"

echo "machine: $(value cores <<<"$out") hardware threads, $(nproc) available; threads: $threads"
echo "model: Qwen2.5 1.5B shape, Q4_K, random weights"
echo "segment: $(value instruction_tokens <<<"$out") instruction + $(value segment_tokens <<<"$out") segment tokens," \
     "$(value answer_tokens <<<"$out")-token answer"
printf '  %-36s %10s\n' "cold, first segment (ms)" "$(value cold_ms <<<"$out")"
printf '  %-36s %10s   goal <= 3000\n' "warm median, bans (ms)" "$(value warm_ms <<<"$out")"
printf '  %-36s %10s\n' "warm median, no bans (ms)" "$(value warm_nobans_ms <<<"$out")"
printf '  %-36s %10s   (%s Whisper decodes meanwhile)\n' "warm median beside Whisper (ms)" \
  "$(value warm_whisper_ms <<<"$out")" "$(value whisper_decodes <<<"$out")"
printf '  %-36s %10s\n' "reference exchange, 90 + 45 (ms)" "$ref"
printf '  %-36s %10s\n' "ratio warm / reference" \
  "$(awk -v a="$(value warm_ms <<<"$out")" -v b="$ref" 'BEGIN { printf "%.3f", a / b }')"
