// Start-to-first-buffer latency of the microphone: how long after start() the first
// captured buffer is there (the first move of the level meter), against a real PulseAudio
// server. Run it with scripts/pulse-test-server, which feeds the test microphone:
//
//   scripts/pulse-test-server run build/test/bench/MicrophoneStartBench
//
// A tone plays into the microphone for the whole run so that every buffer is loud and the
// level shows its arrival. Two figures: the engine (4,096-frame buffers, so at least 85 ms
// of audio at 48 kHz), and a bare capture stream's first fragment.
#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "VeloryCore/platform/pulse/PulseAudioBackend.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <thread>

extern char** environ;

namespace velory {
namespace {

using Clock = std::chrono::steady_clock;

// A long tone played into the microphone's feed for as long as the object lives.
class ToneIntoMicrophone {
public:
    ToneIntoMicrophone() {
        std::vector<float> tone(16000 * 600);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / 16000.0));
        const auto wav = AudioBufferConverter::wavData(tone);
        file_ = std::filesystem::temp_directory_path() / ("velory-bench-tone-" + std::to_string(getpid()) + ".wav");
        std::ofstream(file_, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                     static_cast<std::streamsize>(wav.size()));
        std::string device = "--device=micsink";
        std::string path = file_.string();
        char* argv[] = {const_cast<char*>("paplay"), device.data(), path.data(), nullptr};
        if (posix_spawnp(&pid_, "paplay", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~ToneIntoMicrophone() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove(file_);
    }
    bool playing() const { return pid_ > 0; }

private:
    std::filesystem::path file_;
    pid_t pid_ = -1;
};

void BM_MicrophoneStartToFirstBuffer(benchmark::State& state) {
    if (!std::getenv("PULSE_SERVER")) {
        state.SkipWithError("PULSE_SERVER unset: run under scripts/pulse-test-server");
        return;
    }
    PulseAudioBackend backend("velory-bench");
    ToneIntoMicrophone tone;
    AudioCaptureEngine engine(backend);
    for (auto _ : state) {
        const auto started = Clock::now();
        engine.start();
        while (engine.currentInputLevel() == 0.0F) std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        engine.stop();
    }
}
BENCHMARK(BM_MicrophoneStartToFirstBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_CaptureStreamOpenToFirstFragment(benchmark::State& state) {
    if (!std::getenv("PULSE_SERVER")) {
        state.SkipWithError("PULSE_SERVER unset: run under scripts/pulse-test-server");
        return;
    }
    PulseAudioBackend backend("velory-bench");
    ToneIntoMicrophone tone;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable arrived;
        bool first = false;
        CaptureCallbacks callbacks;
        callbacks.onData = [&](std::span<const float>, const AudioFormat&) {
            std::lock_guard lock(mutex);
            first = true;
            arrived.notify_all();
        };
        const auto started = Clock::now();
        auto stream = backend.openCapture(CaptureRequest{}, std::move(callbacks));
        {
            std::unique_lock lock(mutex);
            arrived.wait(lock, [&] { return first; });
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        stream.reset();
    }
}
BENCHMARK(BM_CaptureStreamOpenToFirstFragment)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace velory
