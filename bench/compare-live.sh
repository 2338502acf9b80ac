#!/usr/bin/env bash
# The live recogniser beside whisper.cpp's whisper-stream (built from the same whisper.cpp
# source with SDL2), on the same base-shaped model, the same spoken conversation played at
# real-time pace into the private sound server's "micsink", and the same thread counts.
# Ours is the product's streaming monologue: capture from the default source "testmic",
# the live transcriber, the Silero voice activity model and whisper.cpp. whisper-stream
# records the same source through SDL, once in its VAD mode (--step 0) and once in its step
# mode (--step 1000). Printed per thread count:
#   rtf   decoding busy time over the audio's length (whisper-stream: its own timings)
#   p50 / p95   seconds from the end of a spoken line to its text (ours: the line's final;
#         whisper-stream: its first output after the line ended)
# Goal on 4 threads: p95 <= 1.0 s at a real-time factor <= 0.5.
#
# Build the release preset first (cmake --build --preset release --target LiveEngineBench);
# the script builds the reference itself, beside it. THREADS="2 4 8" by default.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
threads_list="${THREADS:-2 4 8}"
jobs="${JOBS:-3}"
ref_build="$root/build/whisper-stream"
ours="$root/build/release/bench/LiveEngineBench"
[[ -x "$ours" ]] || { echo "compare-live: $ours not built (cmake --build --preset release)" >&2; exit 1; }
pkg-config --exists sdl2 || { echo "compare-live: SDL2 development files missing (scripts/bootstrap)" >&2; exit 1; }

cmake -S "$root/.deps/whisper.cpp" -B "$ref_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF -DGGML_NATIVE=OFF \
  -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF -DWHISPER_SDL2=ON >/dev/null
cmake --build "$ref_build" --target whisper-stream -j "$jobs" >/dev/null
reference="$ref_build/bin/whisper-stream"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$ours" --prepare "$work"

# Runs whisper-stream on the sound server while speech.wav plays, and prints its figures.
reference_run() {
  python3 - "$reference" "$work" "$1" "$2" <<'PY'
import os, re, select, signal, subprocess, sys, time
reference, work, threads, step = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
ends = [float(line.split()[1]) for line in open(os.path.join(work, "utterances.txt"))]
env = dict(os.environ, SDL_AUDIODRIVER="pulseaudio")
proc = subprocess.Popen([reference, "-m", os.path.join(work, "model.bin"), "-t", threads, "--step", step,
                         "--length", "10000", "-l", "en", "-ng"],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, bufsize=0)
out = b""
while b"[Start speaking]" not in out:
    chunk = proc.stdout.read1(4096) if hasattr(proc.stdout, "read1") else os.read(proc.stdout.fileno(), 4096)
    if not chunk:
        sys.exit("whisper-stream ended before it listened: " + proc.stderr.read().decode(errors="replace")[-400:])
    out += chunk
played = time.monotonic()
player = subprocess.Popen(["paplay", "--device=micsink", os.path.join(work, "speech.wav")])
events, buffered, stop_at = [], b"", None
marker = re.compile(rb"### Transcription \d+ END") if step == "0" else re.compile(rb"\x1b\[2K\r[^\x1b]*?\S")
while True:
    if stop_at is None and player.poll() is not None:
        stop_at = time.monotonic() + 4.0
    if stop_at is not None and time.monotonic() > stop_at:
        break
    ready, _, _ = select.select([proc.stdout], [], [], 0.05)
    if ready:
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        buffered += chunk
        now = time.monotonic() - played
        found = len(marker.findall(buffered))
        events += [now] * found
        if found:
            buffered = buffered[buffered.rfind(b"\x1b[2K\r") if step != "0" else buffered.rfind(b"END"):]
            if step != "0":
                buffered = buffered[-1:] if buffered.endswith(b"\r") else b""
proc.send_signal(signal.SIGINT)
try:
    _, err = proc.communicate(timeout=30)
except subprocess.TimeoutExpired:
    proc.kill()
    _, err = proc.communicate()
busy = 0.0
for name in ("encode", "decode", "batchd", "prompt"):
    m = re.search(rb"\s%s time =\s*([0-9.]+) ms" % name.encode(), err)
    if m:
        busy += float(m.group(1)) / 1000.0
audio = ends[-1] + 1.0
latencies = []
for end in ends:
    later = [t - end for t in events if t > end]
    if later:
        latencies.append(later[0])
latencies.sort()
def pct(p):
    return latencies[min(len(latencies) - 1, int(p * (len(latencies) - 1) + 0.5))] if latencies else float("nan")
print("rtf=%.3f p50=%.2f p95=%.2f answered=%d/%d" % (busy / audio, pct(0.5), pct(0.95), len(latencies), len(ends)))
PY
}

run_all() {
  for threads in $threads_list; do
    echo "$threads threads:"
    printf "  %-34s %s\n" "ours (streaming monologue)" "$("$ours" --pulse "$work" "$threads" 2>/dev/null)"
    printf "  %-34s %s\n" "whisper-stream, VAD mode" "$(reference_run "$threads" 0)"
    printf "  %-34s %s\n" "whisper-stream, step mode (1 s)" "$(reference_run "$threads" 1000)"
  done
}

# A private sound server for the run, as the tests have.
export -f run_all reference_run
export ours reference work threads_list
"$root/scripts/pulse-test-server" run bash -c run_all
