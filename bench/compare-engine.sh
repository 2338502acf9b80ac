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

# The median microseconds per chunk of one benchmark: $2 is real_time or cpu_time (the
# process's CPU time, the engine's worker included).
per_chunk() {
  python3 - "$work/out.json" "$1" "$2" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for b in data["benchmarks"]:
    if b["name"].split("/")[0] == sys.argv[2] and b.get("aggregate_name") == "median":
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        print(f'{b[sys.argv[3]] * scale / b["chunks"]:.1f}')
        break
PY
}

printf "%-24s %12s %12s\n" "per 10-s chunk (us)" "wall" "cpu"
for b in BM_DirectChunk BM_EngineChunkBatch BM_EngineChunkLatency; do
  printf "%-24s %12s %12s\n" "${b#BM_}" "$(per_chunk $b real_time)" "$(per_chunk $b cpu_time)"
done
direct_cpu=$(per_chunk BM_DirectChunk cpu_time)
batch_cpu=$(per_chunk BM_EngineChunkBatch cpu_time)
latency_cpu=$(per_chunk BM_EngineChunkLatency cpu_time)
awk -v d="$direct_cpu" -v b="$batch_cpu" -v l="$latency_cpu" 'BEGIN {
  printf "engine adds (cpu):       %.1f us batch, %.1f us one at a time; goal <= 5000 us\n", b - d, l - d
  printf "ratio (cpu):             engine / direct = %.2f batch, %.2f one at a time\n", b / d, l / d }'
echo "(median of $runs runs; wall time on a loaded machine is mostly waiting for a core)"
