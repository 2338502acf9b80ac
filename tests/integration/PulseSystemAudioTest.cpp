// ctest-labels: audio
// ctest-resource-lock: pulse
// System audio, one application's audio and the dual meeting capture against a real
// PulseAudio server, with paplay as the applications that make sound.
#include "VeloryCore/audio/ChunkedAudioBuffer.h"
#include "VeloryCore/audio/DualAudioCapture.h"
#include "VeloryCore/audio/SystemAudioCapture.h"
#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "tests/fixtures/PulseTestServer.h"
#include "tests/fixtures/SettlingAudioBackend.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace velory {
namespace {

using namespace std::chrono_literals;
using test::loudWindows;
using test::toneMagnitude;

// Plays known tones through the server and judges each capture by two measures: how many 10 ms
// windows are loud, which gives the length of the sound, and how strong one frequency is against
// another, which tells whose sound it is. Samples arrive in callbacks on delivery threads and are
// gathered under a mutex, while the test thread starts players and waits. A test that needs the
// whole sound waits for the player to end, settles the backend, stops the capture and then reads
// what was gathered. Waits are bounded at 120 s and end as soon as their condition holds.
constexpr float kLoudSystemAudio = 0.1F;

// Collects what a capture delivers, from its delivery threads.
struct Recording {
    // Guards the three fields below. Tests take it too when they read them, since deliveries can
    // still be running then.
    std::mutex mutex;
    std::vector<float> samples;
    // One entry per delivered buffer in order of arrival, so checking that it is sorted shows that
    // the capture's time never ran backwards.
    std::vector<double> offsets;
    float highestLevel = 0.0F;

    // The span does not own its samples, so they are copied here, before the callback returns.
    void add(std::span<const float> s, double offset) {
        std::lock_guard lock(mutex);
        samples.insert(samples.end(), s.begin(), s.end());
        offsets.push_back(offset);
    }
    // Keeps the peak rather than the latest level, so silence after the tone cannot pull the value
    // down before the test looks at it.
    void level(float value) {
        std::lock_guard lock(mutex);
        highestLevel = std::max(highestLevel, value);
    }
};

// The declaration order of the members matters: they are destroyed in reverse, so the settling
// wrapper goes before the backend it refers to, and the directory goes last.
class SystemAudio : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from here and the test body is not run, so no test sees the two
        // pointers while they are still null.
        if (!test::pulseServerConfigured()) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
        backend_ = std::make_unique<PulseAudioBackend>("velory-tests");
        settling_ = std::make_unique<test::SettlingAudioBackend>(*backend_, dir_.path());
    }

    std::filesystem::path tone(double frequencyHz, double seconds) {
        // The name comes from the whole hertz, so 440.0 gives tone440.wav. A second call with the
        // same frequency in one test would write over the first file, even while it is being
        // played.
        auto file = dir_ / ("tone" + std::to_string(static_cast<int>(frequencyHz)) + ".wav");
        test::writeToneWav(file, frequencyHz, seconds, 48000, 2, 0.5);
        return file;
    }

    // Both callbacks refer to the recording rather than own it, so it must stay alive for as long
    // as the capture can deliver.
    void attach(SystemAudioCapture& capture, Recording& recording) {
        capture.onAudioBuffer.set([&](std::span<const float> s, double offset) { recording.add(s, offset); });
        capture.onInputLevel.set([&](float level) { recording.level(level); });
    }

    // Waits until the server lists the process as playing.
    bool waitForApplication(SystemAudioCapture& capture, pid_t pid) {
        // A player shows up in the server's list some time after its process starts, hence the
        // polling. Applications are identified by their process id in decimal: pid 4321 matches
        // the ID "4321". The result is false if 120 s pass without a match.
        return test::waitUntil(
            [&] {
                const auto apps = capture.availableApplications();
                return std::any_of(apps.begin(), apps.end(), [&](const auto& a) { return a.applicationID == std::to_string(pid); });
            },
            120s);
    }

    test::TempDir dir_;
    std::unique_ptr<PulseAudioBackend> backend_;
    // What the captures record through, so a test can wait for its sound to arrive.
    std::unique_ptr<test::SettlingAudioBackend> settling_;
};

TEST_F(SystemAudio, RecordsEverythingPlayedToTheDefaultOutputAt16kHz) {
    SystemAudioCapture capture(*settling_);
    Recording recording;
    attach(capture, recording);
    capture.start(SystemAudioCapture::CaptureSource::allAudio());
    EXPECT_TRUE(capture.isCapturing());
    // A second start keeps the running capture.
    capture.start(SystemAudioCapture::CaptureSource::ofApplication("1"));
    // The second request names another source, yet it neither throws nor switches. The full second
    // of tone counted below shows that the first capture went on recording.
    EXPECT_TRUE(capture.isCapturing());

    ASSERT_EQ(test::playToEnd(tone(1000, 1.0), "testsink"), 0);
    // The player's exit does not mean that its last samples have reached the capture. Stopping
    // without this wait could cut off the tail and bring the count below 97 windows.
    settling_->settle({"testsink"});
    capture.stop();

    std::lock_guard lock(recording.mutex);
    // One second of tone is 100 windows of 10 ms, so 97 to 103 pass. A wrong output rate would
    // show here as well: samples left at 48 kHz would count as about 300.
    EXPECT_NEAR(static_cast<double>(loudWindows(recording.samples, 16000, kLoudSystemAudio)), 100.0, 3.0);
    // Nothing plays at 440 Hz, so its strength stands for the background that the tone has to
    // exceed tenfold.
    EXPECT_GT(toneMagnitude(recording.samples, 1000, 16000), 10 * toneMagnitude(recording.samples, 440, 16000));
    EXPECT_NEAR(recording.highestLevel, 0.85F, 0.03F);
    ASSERT_FALSE(recording.offsets.empty());
    EXPECT_TRUE(std::is_sorted(recording.offsets.begin(), recording.offsets.end()));
    // The capture has already been stopped, and a stop with nothing running is an error rather
    // than a no-op.
    EXPECT_THROW(capture.stop(), SystemAudioCapture::CaptureError);
}

TEST_F(SystemAudio, HearsOnlyTheChosenApplication) {
    // Long enough to outlast a slow start; the players are stopped when the test ends.
    const auto chosenTone = tone(440, 20.0);
    const auto otherTone = tone(1000, 20.0);
    // These two record through the plain backend: the test stops in the middle of playback, once
    // enough sound has come in, so there is no end of sound to settle for.
    SystemAudioCapture chosen(*backend_);
    SystemAudioCapture everything(*backend_);
    Recording chosenRecording;
    Recording everythingRecording;
    attach(chosen, chosenRecording);
    attach(everything, everythingRecording);

    auto chosenApp = test::play(chosenTone, "testsink");
    auto otherApp = test::play(otherTone, "testsink");
    // Both players must be listed before the captures start. The chosen one could otherwise be
    // refused as not found, and without the other there would be nothing to tell it apart from.
    ASSERT_TRUE(waitForApplication(chosen, chosenApp->pid()));
    ASSERT_TRUE(waitForApplication(chosen, otherApp->pid()));
    const auto apps = chosen.availableApplications();
    for (const auto& app : apps) EXPECT_EQ(app.applicationName, "paplay");

    chosen.start(SystemAudioCapture::CaptureSource::ofApplication(std::to_string(chosenApp->pid())));
    everything.start(SystemAudioCapture::CaptureSource::allAudio());
    // Half a second of sound in each recording, however long the start took.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Takes both mutexes in one step without risk of deadlock, so the two counts belong to
            // the same moment.
            std::scoped_lock lock(chosenRecording.mutex, everythingRecording.mutex);
            return loudWindows(chosenRecording.samples, 16000, kLoudSystemAudio) > 50 &&
                   loudWindows(everythingRecording.samples, 16000, kLoudSystemAudio) > 50;
        },
        120s));
    chosen.stop();
    everything.stop();

    std::lock_guard lockChosen(chosenRecording.mutex);
    std::lock_guard lockEverything(everythingRecording.mutex);
    ASSERT_GT(loudWindows(chosenRecording.samples, 16000, kLoudSystemAudio), 50U);
    const double chosenOwn = toneMagnitude(chosenRecording.samples, 440, 16000);
    const double chosenOther = toneMagnitude(chosenRecording.samples, 1000, 16000);
    // The other player sounds throughout on the same sink, so a capture that took the sink's mix
    // would show both tones at similar strength and fail this.
    EXPECT_GT(chosenOwn, 100 * chosenOther);
    // The monitor of the whole output hears both at once.
    const double allOwn = toneMagnitude(everythingRecording.samples, 440, 16000);
    const double allOther = toneMagnitude(everythingRecording.samples, 1000, 16000);
    // Together the two checks keep the ratio of the tones between one half and two, so neither
    // player may dominate the mix.
    EXPECT_GT(allOther, 0.5 * allOwn);
    EXPECT_GT(allOwn, 0.5 * allOther);
}

TEST_F(SystemAudio, RefusesAnApplicationThatPlaysNothing) {
    SystemAudioCapture capture(*settling_);
    try {
        capture.start(SystemAudioCapture::CaptureSource::ofApplication("999999999"));
        // FAIL leaves the test at once, so the check after the handler runs only when start has
        // thrown.
        FAIL() << "started";
    } catch (const SystemAudioCapture::CaptureError& error) {
        EXPECT_EQ(error.kind(), SystemAudioCapture::CaptureError::applicationNotFound);
        EXPECT_STREQ(error.what(), "Application not found: 999999999");
    }
    EXPECT_FALSE(capture.isCapturing());
}

TEST_F(SystemAudio, ReportsTheEndOfTheApplicationItRecords) {
    SystemAudioCapture capture(*settling_);
    Recording recording;
    attach(capture, recording);
    std::mutex mutex;
    std::vector<SystemAudioCapture::CaptureError> errors;
    capture.onError.set([&](const SystemAudioCapture::CaptureError& e) {
        std::lock_guard lock(mutex);
        errors.push_back(e);
    });
    auto app = test::play(tone(440, 1.0), "testsink");
    ASSERT_TRUE(waitForApplication(capture, app->pid()));
    capture.start(SystemAudioCapture::CaptureSource::ofApplication(std::to_string(app->pid())));
    // The end of the process is what takes the recorded stream away. The error is reported from
    // another thread, so it may come before or after this returns.
    ASSERT_EQ(app->wait(), 0);

    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return !errors.empty();
        },
        120s));
    EXPECT_FALSE(capture.isCapturing());
    {
        // The lock is held in a scope of its own because the error callback takes the same mutex,
        // and the capture is stopped and started again below.
        std::lock_guard lock(mutex);
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_EQ(errors.front().kind(), SystemAudioCapture::CaptureError::streamFailed);
    }
    // The failure has already ended the capture, so there is nothing left to stop.
    EXPECT_THROW(capture.stop(), SystemAudioCapture::CaptureError);
    // The capture can start again afterwards.
    capture.start(SystemAudioCapture::CaptureSource::allAudio());
    capture.stop();
}

TEST_F(SystemAudio, DualCaptureTagsMicrophoneAndSystemAudio) {
    DualAudioCapture dual(*settling_);
    std::mutex mutex;
    std::vector<float> mic;
    std::vector<float> system;
    std::vector<double> micStamps;
    int levelCalls = 0;
    dual.onAudioChunk.set([&](const DualAudioCapture::AudioChunk& chunk) {
        std::lock_guard lock(mutex);
        // Every channel other than the microphone lands in the system samples, so a wrong tag
        // would put one tone among the other's samples and fail the comparisons at the end.
        auto& target = chunk.channel == DualAudioCapture::Channel::microphone ? mic : system;
        target.insert(target.end(), chunk.pcmData.begin(), chunk.pcmData.end());
        if (chunk.channel == DualAudioCapture::Channel::microphone) micStamps.push_back(chunk.timestamp);
    });
    dual.onInputLevels.set([&](float, float) {
        std::lock_guard lock(mutex);
        ++levelCalls;
    });
    const auto micTone = dir_ / "mic.wav";
    test::writeToneWav(micTone, 440.0, 1.0, 48000, 1, 0.5);
    const auto systemTone = tone(1000, 1.0);

    dual.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
    // Unlike SystemAudioCapture, which ignores a second start, the dual capture refuses it with an
    // exception.
    EXPECT_THROW(dual.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio()),
                 DualAudioCapture::DualCaptureError);
    // The two players overlap on purpose: with both channels live at once, sound leaking from one
    // into the other would be recorded.
    auto micPlayer = test::play(micTone, "micsink");
    auto systemPlayer = test::play(systemTone, "testsink");
    ASSERT_EQ(micPlayer->wait(), 0);
    ASSERT_EQ(systemPlayer->wait(), 0);
    settling_->settle({"micsink", "testsink"});
    dual.stop();
    EXPECT_THROW(dual.stop(), DualAudioCapture::DualCaptureError);

    std::lock_guard lock(mutex);
    EXPECT_NEAR(static_cast<double>(loudWindows(mic, 16000, kLoudSystemAudio)), 100.0, 3.0);
    EXPECT_NEAR(static_cast<double>(loudWindows(system, 16000, kLoudSystemAudio)), 100.0, 3.0);
    // Each channel is measured at the other's frequency, so both directions of a leak are covered.
    EXPECT_GT(toneMagnitude(mic, 440, 16000), 100 * toneMagnitude(mic, 1000, 16000));
    EXPECT_GT(toneMagnitude(system, 1000, 16000), 100 * toneMagnitude(system, 440, 16000));
    EXPECT_TRUE(std::is_sorted(micStamps.begin(), micStamps.end()));
    EXPECT_GT(levelCalls, 0);
}

TEST_F(SystemAudio, DualCaptureFeedsOneSpooledChunkBufferPerChannel) {
    // The meeting road: each channel's chunks are appended on its own delivery thread. Time
    // stands still for the buffers, so however slowly this runs, only ten seconds of
    // samples would cut a chunk: the recording stays one.
    ManualClock chunkClock;
    auto meetingBuffer = [&] {
        return std::make_unique<ChunkedAudioBuffer>(10.0, 0.0, 0.3, 0.01F, false, 1.5, chunkClock, dir_.path());
    };
    auto micBuffer = meetingBuffer();
    auto systemBuffer = meetingBuffer();
    micBuffer->start();
    systemBuffer->start();
    DualAudioCapture dual(*settling_);
    // Each buffer receives one channel's chunks. The callback refers to the buffers, which are
    // declared before the dual capture and so outlive it.
    dual.onAudioChunk.set([&](const DualAudioCapture::AudioChunk& chunk) {
        (chunk.channel == DualAudioCapture::Channel::microphone ? *micBuffer : *systemBuffer).append(chunk.pcmData);
    });
    const auto micSpeech = dir_ / "speech.wav";
    test::writeSpeechWav(micSpeech, "Shall we start the meeting?");
    const auto systemTone = tone(1000, 0.5);

    dual.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
    auto micPlayer = test::play(micSpeech, "micsink");
    auto systemPlayer = test::play(systemTone, "testsink");
    ASSERT_EQ(micPlayer->wait(), 0);
    ASSERT_EQ(systemPlayer->wait(), 0);
    settling_->settle({"micsink", "testsink"});
    dual.stop();

    // The buffers are stopped after the capture, so no delivery can append to one that has already
    // handed over its chunk.
    const auto micChunk = micBuffer->stop();
    const auto systemChunk = systemBuffer->stop();
    ASSERT_TRUE(micChunk && systemChunk);
    std::uint32_t rate = 0;
    const auto spoken = test::readWavChannel0(micSpeech, rate);
    // The rate was filled in by the read above, so the source is measured at its own rate and the
    // recording at 16 kHz. The spans compare because both count windows of time, not samples.
    const auto spokenSpan = test::loudSpan(spoken, rate, 0.02F);
    const auto heardSpan = test::loudSpan(micChunk->pcmData, 16000, 0.02F);
    const double spokenWindows = static_cast<double>(spokenSpan.second - spokenSpan.first);
    // The tolerance grows with the speech: 200 windows spoken allow 6 either way. Comparing first
    // to last loud window leaves pauses between words inside the span and silence around the
    // speech out of it.
    EXPECT_NEAR(static_cast<double>(heardSpan.second - heardSpan.first), spokenWindows, 0.03 * spokenWindows);
    EXPECT_NEAR(static_cast<double>(loudWindows(systemChunk->pcmData, 16000, kLoudSystemAudio)), 50.0, 3.0);
    // Index 0 means that no earlier chunk was cut, so the lengths above cover the whole recording.
    EXPECT_EQ(micChunk->index, 0);
}

}  // namespace
}  // namespace velory
