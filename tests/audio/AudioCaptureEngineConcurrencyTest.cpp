// ctest-labels: concurrency
// The microphone engine while fragments, reconfiguration notices, starts and stops all come
// from different threads at once: every recording hands over its frames in order, once,
// and the engine never claims to record when it does not.
#include "VeloryCore/audio/AudioCaptureEngine.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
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

// A restart fails while the user lets go of the key: the failure's onError runs on the
// restart worker as stop() is called on another thread. stop() hands the recording over
// only after onError returned, so the error never lands after the recording ended (or in
// the next one).
TEST(AudioCaptureEngineConcurrency, NoErrorIsReportedAfterStopReturned) {
    using namespace std::chrono_literals;
    SimulatedAudioBackend backend;
    backend.addSource({3, "mic", "Microphone", false, {48000, 1, SampleLayout::interleaved}});
    backend.setDefaultSource("mic");
    AudioCaptureEngine engine(backend);

    std::promise<void> errorEntered;
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> errorAfterStop{false};
    engine.onError.set([&](const AudioCaptureError&) {
        errorEntered.set_value();
        // Long enough for a stop() that does not wait to return, and for nothing else.
        for (int i = 0; i < 200 && !stopReturned; ++i) std::this_thread::sleep_for(5ms);
        // The readers stay usable from the handler while stop() waits for it.
        EXPECT_EQ(engine.restartsThisRecording(), 1);
        errorAfterStop = stopReturned.load();
    });

    engine.start();
    ASSERT_TRUE(backend.deliver(std::vector<float>(5000, 0.5F)));
    backend.failOpens(1, "Connection terminated");
    ASSERT_TRUE(backend.raise({CaptureStreamEvent::failed, "Entity killed"}));
    errorEntered.get_future().wait();

    const CapturedAudio captured = engine.stop();
    stopReturned = true;
    engine.waitForRestarts();
    EXPECT_FALSE(errorAfterStop);
    std::size_t frames = 0;
    for (const auto& buffer : captured.buffers) frames += buffer.frameCount();
    EXPECT_EQ(frames, 5000U);
    EXPECT_EQ(engine.state(), AudioCaptureState::makeIdle());
}

}  // namespace
}  // namespace velory
