// ctest-labels: audio concurrency
// ctest-resource-lock: pulse
// The PulseAudio backend's threads (the main loop, each stream's delivery thread) against
// callers on other threads: recordings started and stopped from several threads while the
// server reports device changes, also under ThreadSanitizer.
#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "VeloryCore/audio/AudioInputDevice.h"
#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "tests/fixtures/PulseTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velory {
namespace {

TEST(PulseCaptureConcurrency, EnginesStartAndStopWhileDevicesChange) {
    if (!test::pulseServerConfigured()) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
    PulseAudioBackend backend("velory-tests");
    std::atomic<int> changes{0};
    // A listener that calls back into the backend: it runs off the main loop's thread.
    const auto connection = backend.devicesChanged().connect([&] {
        AudioInputDevice::availableDevices(backend);
        ++changes;
    });

    std::atomic<int> recordings{0};
    auto record = [&] {
        AudioCaptureEngine engine(backend);
        for (int i = 0; i < 10; ++i) {
            engine.start();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            engine.currentInputLevel();
            const CapturedAudio captured = engine.stop();
            for (const auto& buffer : captured.buffers) ASSERT_EQ(buffer.format.sampleRateHz, 48000U);
            ++recordings;
        }
    };
    {
        std::jthread first(record);
        std::jthread second(record);
        for (int i = 0; i < 5; ++i) {
            const auto sink = test::loadModule("module-null-sink", "sink_name=churn" + std::to_string(i));
            test::unloadModule(sink);
        }
    }
    EXPECT_EQ(recordings.load(), 20);
    // The server's notices arrive on their own schedule; the limit only ends a hung test.
    EXPECT_TRUE(test::waitUntil([&] { return changes.load() > 0; }, std::chrono::seconds(120)));
    backend.devicesChanged().disconnect(connection);
}

}  // namespace
}  // namespace velory
