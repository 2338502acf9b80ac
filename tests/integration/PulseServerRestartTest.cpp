// ctest-labels: audio concurrency
// ctest-resource-lock: pulse
// The sound server going away and coming back under a running application: each test runs
// a server of its own (the session's server stays untouched), kills it as a crash would and
// starts it again. The backend must survive all of it and serve the next recording without
// a restart of the program.
#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "VeloryCore/audio/AudioInputDevice.h"
#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "VeloryCore/support/Clock.h"
#include "tests/fixtures/PulseTestServer.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velory {
namespace {

using namespace std::chrono_literals;
using test::loudWindows;
using test::toneMagnitude;

constexpr float kLoud = 0.1F;  // RMS of a 10 ms window that counts as sound
// Only a guard against a hang: every wait below ends on an event long before it.
constexpr auto kHangGuard = 120s;

// What the backend's observers hear: the device list as it stands after each change. The
// listener may still be running on the backend's notifier thread while the watch goes away,
// so what it writes to lives as long as the listener.
class DeviceWatch {
public:
    explicit DeviceWatch(PulseAudioBackend& backend) : backend_(backend), seen_(std::make_shared<Seen>()) {
        connection_ = backend_.devicesChanged().connect([&backend, seen = seen_] {
            auto devices = AudioInputDevice::availableDevices(backend);
            {
                std::lock_guard lock(seen->mutex);
                seen->devices = std::move(devices);
                ++seen->changes;
            }
            seen->changed.notify_all();
        });
    }
    ~DeviceWatch() { backend_.devicesChanged().disconnect(connection_); }
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Waits for a change after which the list satisfies `test`.
    bool waitFor(const std::function<bool(const std::vector<AudioDevice>&)>& test) {
        std::unique_lock lock(seen_->mutex);
        return seen_->changed.wait_for(lock, kHangGuard, [&] { return seen_->changes > 0 && test(seen_->devices); });
    }
    bool waitForNone() {
        return waitFor([](const std::vector<AudioDevice>& devices) { return devices.empty(); });
    }
    bool waitForMicrophone() {
        return waitFor([](const std::vector<AudioDevice>& devices) {
            return std::any_of(devices.begin(), devices.end(),
                               [](const AudioDevice& d) { return d.name == "Test-Microphone" && d.isDefault; });
        });
    }

private:
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<AudioDevice> devices;
        int changes = 0;
    };

    PulseAudioBackend& backend_;
    std::shared_ptr<Seen> seen_;
    Signal<>::ConnectionId connection_ = 0;
};

// The errors an engine reports, waited for as they come (kept alive by the callback, as
// above).
class ErrorWatch {
public:
    using Reported = std::vector<std::pair<AudioCaptureError::Kind, std::string>>;

    explicit ErrorWatch(AudioCaptureEngine& engine) : seen_(std::make_shared<Seen>()) {
        engine.onError.set([seen = seen_](const AudioCaptureError& error) {
            {
                std::lock_guard lock(seen->mutex);
                seen->errors.emplace_back(error.kind(), error.what());
            }
            seen->changed.notify_all();
        });
    }
    Reported waitForOne() {
        std::unique_lock lock(seen_->mutex);
        seen_->changed.wait_for(lock, kHangGuard, [&] { return !seen_->errors.empty(); });
        return seen_->errors;
    }

private:
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        Reported errors;
    };
    std::shared_ptr<Seen> seen_;
};

class PulseServerRestart : public ::testing::Test {
protected:
    void SetUp() override { server_.start(); }

    // Plays a tone into the test microphone and returns once the recording has taken in
    // all of it: the engine's level rose with the tone and then fell back to silence. The
    // watch starts before the tone and the tone lasts a second, so it cannot slip by.
    static void playIntoRecording(AudioCaptureEngine& engine, const std::filesystem::path& tone) {
        std::atomic<bool> heard{false};
        std::jthread watch([&](std::stop_token stop) {
            while (!stop.stop_requested() && !heard) {
                if (engine.currentInputLevel() > 0.5F) heard = true;
                std::this_thread::sleep_for(5ms);
            }
        });
        ASSERT_EQ(test::playToEnd(tone, "micsink"), 0);
        ASSERT_TRUE(test::waitUntil([&] { return heard.load(); }, kHangGuard)) << "the recording never heard the tone";
        ASSERT_TRUE(test::waitUntil([&] { return engine.currentInputLevel() < 0.05F; }, kHangGuard));
    }

    test::TempDir dir_;
    test::PrivatePulseServer server_{dir_ / "pulse"};
    // Set before any backend exists and put back after the last one is gone; the tools the
    // tests run (paplay) find the same server through it.
    test::ScopedEnvironment address_{"PULSE_SERVER", server_.address()};
};

TEST_F(PulseServerRestart, ARecordingEndsWithItsDeviceLostAndTheNextRunsOnTheRestartedServer) {
    const auto before = dir_ / "before.wav";
    const auto after = dir_ / "after.wav";
    test::writeToneWav(before, 440.0, 1.0, 48000, 1, 0.5);
    test::writeToneWav(after, 880.0, 1.0, 48000, 1, 0.5);

    PulseAudioBackend backend("velory-tests");
    ASSERT_FALSE(AudioInputDevice::availableDevices(backend).empty());
    DeviceWatch devices(backend);
    AudioCaptureEngine engine(backend);
    ErrorWatch errors(engine);
    // A stream its owner closes only later (a meeting's system audio, say): it fails with
    // the server and is closed after the backend has moved on to a new connection.
    std::atomic<bool> heldFailed{false};
    CaptureCallbacks heldCallbacks;
    heldCallbacks.onEvent = [&](const CaptureStreamEvent& event) {
        if (event.kind == CaptureStreamEvent::failed) heldFailed = true;
    };
    CaptureRequest monitor;
    monitor.sourceName = "testsink.monitor";
    auto held = backend.openCapture(monitor, std::move(heldCallbacks));

    engine.start();
    playIntoRecording(engine, before);

    // The server crashes in the middle of the recording.
    server_.kill();
    const auto reported = errors.waitForOne();
    ASSERT_EQ(reported.size(), 1U);
    EXPECT_EQ(reported[0].first, AudioCaptureError::deviceNotFound);
    EXPECT_EQ(reported[0].second, "Audio device not found: Test-Microphone");
    EXPECT_FALSE(engine.isRecording());
    EXPECT_EQ(engine.state(), AudioCaptureState::makeError("Audio device not found: Test-Microphone"));
    ASSERT_TRUE(devices.waitForNone()) << "observers never heard the devices go";
    EXPECT_TRUE(AudioInputDevice::availableDevices(backend).empty());

    // What was recorded before the crash is all there: the whole first tone.
    const auto kept = AudioCaptureEngine::convertTo16kMono(engine.stop());
    EXPECT_NEAR(static_cast<double>(loudWindows(kept, 16000, kLoud)), 100.0, 3.0);
    EXPECT_GT(toneMagnitude(kept, 440, 16000), 10 * toneMagnitude(kept, 880, 16000));
    EXPECT_THROW(engine.start(), AudioCaptureError) << "recorded without a server";

    // The server comes back on the same socket; the backend finds it by itself.
    server_.start();
    ASSERT_TRUE(devices.waitForMicrophone()) << "the devices never came back";
    EXPECT_TRUE(test::waitUntil([&] { return heldFailed.load(); }, kHangGuard));
    held.reset();

    engine.start();
    playIntoRecording(engine, after);
    const auto samples = engine.stopAndConvert();
    EXPECT_NEAR(static_cast<double>(loudWindows(samples, 16000, kLoud)), 100.0, 3.0);
    EXPECT_GT(toneMagnitude(samples, 880, 16000), 10 * toneMagnitude(samples, 440, 16000));
}

// The waits for a retry go through the clock, so the test decides when the backend tries.
class PulseServerAbsent : public PulseServerRestart {
protected:
    void SetUp() override {}

    // Lets the backend's next attempt happen, whatever pause it chose, and waits until it
    // has been made (it sleeps again after a failed one).
    void retryOnce() {
        const int sleeps = clock_.sleepCount();
        clock_.advance(PulseAudioBackend::kLongestRetryDelay);
        ASSERT_TRUE(test::waitUntil([&] { return clock_.sleepCount() > sleeps; }, kHangGuard));
    }

    ManualClock clock_;
};

TEST_F(PulseServerAbsent, ABackendMadeWithoutAServerHasNoDevicesAndConnectsWhenOneStarts) {
    PulseAudioBackend backend("velory-tests", clock_);
    DeviceWatch devices(backend);
    EXPECT_TRUE(backend.sources().empty());
    EXPECT_TRUE(AudioInputDevice::availableDevices(backend).empty());
    EXPECT_EQ(backend.defaultSourceName(), std::nullopt);
    EXPECT_EQ(backend.defaultSink(), std::nullopt);
    EXPECT_THROW(backend.openCapture(CaptureRequest{}, CaptureCallbacks{}), AudioBackendError);
    AudioCaptureEngine engine(backend);
    try {
        engine.start();
        FAIL() << "recorded without a server";
    } catch (const AudioCaptureError& error) {
        EXPECT_EQ(error.kind(), AudioCaptureError::engineStartFailed);
    }

    // However long nobody answers, the backend keeps trying at bounded intervals.
    clock_.waitForSleepers(1);
    for (int attempt = 0; attempt < 8; ++attempt) retryOnce();
    EXPECT_TRUE(backend.sources().empty());

    server_.start();
    clock_.advance(PulseAudioBackend::kLongestRetryDelay);
    ASSERT_TRUE(devices.waitForMicrophone()) << "never connected to the new server";
    const auto tone = dir_ / "tone.wav";
    test::writeToneWav(tone, 660.0, 1.0, 48000, 1, 0.5);
    engine.start();
    playIntoRecording(engine, tone);
    const auto samples = engine.stopAndConvert();
    EXPECT_NEAR(static_cast<double>(loudWindows(samples, 16000, kLoud)), 100.0, 3.0);
}

// The application's backend connects on its own thread: its constructor returns at once, and
// the first attempt does not wait for a retry's pause (the clock here never moves).
TEST_F(PulseServerAbsent, ABackendStartedInTheBackgroundConnectsAtOnceOnItsOwnThread) {
    server_.start();
    // Gone again while its thread may still be loading libpulse or connecting.
    for (int i = 0; i < 10; ++i)
        PulseAudioBackend quick("velory-tests", clock_, PulseAudioBackend::Start::inBackground);

    ManualClock clock;
    PulseAudioBackend backend("velory-tests", clock, PulseAudioBackend::Start::inBackground);
    ASSERT_TRUE(test::waitUntil([&] { return !AudioInputDevice::availableDevices(backend).empty(); }, kHangGuard))
        << "never connected";
    EXPECT_EQ(clock.sleepCount(), 0) << "the first attempt waited for a retry";
    EXPECT_EQ(backend.defaultSourceName(), "testmic");
}

TEST_F(PulseServerAbsent, AServerThatComesBackAtAnotherAddressIsFound) {
    server_.start();
    PulseAudioBackend backend("velory-tests", clock_);
    DeviceWatch devices(backend);
    ASSERT_FALSE(AudioInputDevice::availableDevices(backend).empty());

    const int sleeps = clock_.sleepCount();
    server_.kill();
    ASSERT_TRUE(devices.waitForNone());
    // The backend is waiting for its first retry: the configuration changes meanwhile, as
    // when the user's session moves to another server.
    clock_.waitForSleepers(sleeps + 1);
    test::PrivatePulseServer other(dir_ / "other");
    other.start();
    test::ScopedEnvironment otherAddress("PULSE_SERVER", other.address());
    clock_.advance(PulseAudioBackend::kLongestRetryDelay);
    ASSERT_TRUE(devices.waitForMicrophone());
    EXPECT_FALSE(backend.sources().empty());
}

}  // namespace
}  // namespace velory
