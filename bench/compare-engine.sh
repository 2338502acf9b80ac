#!/usr/bin/env bash
# Runs the chunk engine benchmark and the same work done directly in one run, and prints
# the time per 10-s chunk of each and what the engine adds (goal: at most 5 ms per chunk).
# Build the release preset first:
#   cmake --preset release && cmake --build build/release -j3 --target SessionEngineBench
# Usage: bench/compare-engine.sh [build dir]
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/release}"
bench="$build/bench/SessionEngineBench"
runs=5

[[ -x "$bench" ]] || { echo "compare-engine: $bench not built" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$work/out.json" >/dev/null

# The median microseconds per chunk of one benchmark.
per_chunk() {
  python3 - "$work/out.json" "$1" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for b in data["benchmarks"]:
    if b["name"] == sys.argv[2] + "_median":
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        print(f'{b["real_time"] * scale / b["chunks"]:.1f}')
        break
PY
}

direct=$(per_chunk BM_DirectChunk)
batch=$(per_chunk BM_EngineChunkBatch)
latency=$(per_chunk BM_EngineChunkLatency)
echo "direct calls:            ${direct} us per chunk (median of $runs)"
echo "engine, batch drained:   ${batch} us per chunk"
echo "engine, one at a time:   ${latency} us per chunk (enqueue to segment)"
awk -v d="$direct" -v b="$batch" -v l="$latency" 'BEGIN {
  printf "engine adds:             %.1f us (batch), %.1f us (one at a time) per chunk; goal <= 5000 us\n", b - d, l - d
  printf "ratio:                   engine / direct = %.2f (batch), %.2f (one at a time)\n", b / d, l / d }'
