// ctest-labels: concurrency
// The microphone engine while fragments, reconfiguration notices, starts and stops all come
// from different threads at once: every recording hands over its frames in order, once,
// and the engine never claims to record when it does not.
#include "VeloryCore/audio/AudioCaptureEngine.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace velory {
namespace {

TEST(AudioCaptureEngineConcurrency, RecordingsStayWholeWhileRestartsRaceStartAndStop) {
    SimulatedAudioBackend backend;
    backend.addSource({3, "mic", "Microphone", false, {48000, 1, SampleLayout::interleaved}});
    backend.setDefaultSource("mic");
    AudioCaptureEngine engine(backend);

    std::atomic<bool> done{false};
    constexpr std::size_t kFragmentFrames = 1000;
    std::jthread producer([&] {
        // Every sample of a fragment carries the fragment's number: a recording must hand
        // whole fragments over in rising order, none twice.
        std::vector<float> fragment(kFragmentFrames);
        float number = 1.0F;
        while (!done) {
            std::fill(fragment.begin(), fragment.end(), number);
            if (backend.deliver(fragment)) number += 1.0F;
        }
    });
    std::jthread notifier([&] {
        while (!done) {
            backend.raise({CaptureStreamEvent::moved, "moved"});
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 200; ++round) {
        try {
            engine.start();
        } catch (const AudioCaptureError&) {
            continue;
        }
        std::this_thread::yield();
        CapturedAudio captured;
        try {
            captured = engine.stop();
        } catch (const AudioCaptureError& error) {
            FAIL() << error.what();
        }
        std::vector<float> samples;
        for (const auto& buffer : captured.buffers) samples.insert(samples.end(), buffer.samples.begin(), buffer.samples.end());
        ASSERT_EQ(samples.size() % kFragmentFrames, 0U) << "round " << round;
        for (std::size_t at = 0; at < samples.size(); at += kFragmentFrames) {
            ASSERT_TRUE(std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                    samples.begin() + static_cast<std::ptrdiff_t>(at + kFragmentFrames),
                                    [&](float v) { return v == samples[at]; }))
                << "round " << round;
            if (at > 0) {
                ASSERT_GT(samples[at], samples[at - 1]) << "round " << round;
            }
        }
        EXPECT_FALSE(engine.isRecording());
    }
    done = true;
    producer.join();
    notifier.join();
    engine.waitForRestarts();
    EXPECT_FALSE(engine.isRecording());
    EXPECT_EQ(engine.state(), AudioCaptureState::makeIdle());
}

}  // namespace
}  // namespace velory
