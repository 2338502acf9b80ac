#!/usr/bin/env bash
# Times the same transcription upload (1 s WAV as multipart/form-data, JSON reply) against
# one loopback server that answers at once, in one run:
#   ours       WhisperAPIClient, one process, connection reused
#   curl       the curl command line, one process for all requests, connection reused
#   curl-exec  the curl command line, one process per request (what shelling out costs)
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release
# Usage: bench/compare-http.sh [path/to/NetClientBench] [requests]
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${1:-$top/build/release/bench/NetClientBench}"
count="${2:-500}"
[[ -x "$bench" ]] || { echo "no benchmark program at $bench (cmake --build --preset release)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl command line not installed" >&2; exit 1; }

work="$(mktemp -d)"
coproc server { "$bench" --serve; }
trap 'exec {server[1]}>&-; wait "$server_PID" 2>/dev/null; rm -rf "$work"' EXIT
read -r port <&"${server[0]}"
url="http://127.0.0.1:$port/openai/v1/audio/transcriptions"
"$bench" --wav >"$work/recording.wav"

form=(-F "file=@$work/recording.wav;filename=recording.wav;type=audio/wav" -F model=whisper-large-v3-turbo
      -F language=ja -F response_format=json -H "Authorization: Bearer bench-key" -H "Expect:")

now_us() { date +%s%6N; }

ours="$("$bench" --time "$url" "$count")"

# One process, many URLs: curl applies the form to each and keeps the connection.
urls=()
for ((i = 0; i < count; i++)); do urls+=("$url"); done
curl -s -o /dev/null "${form[@]}" "$url"  # warm the page cache and the binary
start="$(now_us)"
curl -s "${form[@]}" "${urls[@]}" >/dev/null
curl_reuse="$(awk -v t="$(( $(now_us) - start ))" -v n="$count" 'BEGIN { printf "%.1f", t / n }')"

exec_count=$(( count < 200 ? count : 200 ))
start="$(now_us)"
for ((i = 0; i < exec_count; i++)); do curl -s -o /dev/null "${form[@]}" "$url"; done
curl_exec="$(awk -v t="$(( $(now_us) - start ))" -v n="$exec_count" 'BEGIN { printf "%.1f", t / n }')"

printf '%-10s %12s %10s\n' "client" "us/request" "vs ours"
for row in "ours:$ours" "curl:$curl_reuse" "curl-exec:$curl_exec"; do
  name="${row%%:*}"; value="${row#*:}"
  printf '%-10s %12s %9.2fx\n' "$name" "$value" "$(awk -v a="$value" -v b="$ours" 'BEGIN { print a / b }')"
done
