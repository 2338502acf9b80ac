// ctest-labels: audio
// ctest-resource-lock: pulse
// The microphone engine and the device list against a real PulseAudio server: what is
// played into the test microphone must come out of the engine, whole and at 16 kHz.
#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "VeloryCore/audio/AudioInputDevice.h"
#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "tests/fixtures/PulseTestServer.h"
#include "tests/fixtures/SettlingAudioBackend.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace velory {
namespace {

using namespace std::chrono_literals;
using test::loudWindows;
using test::toneMagnitude;

constexpr float kLoud = 0.1F;  // RMS of a 10 ms window that counts as sound

class MicrophoneCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::pulseServerConfigured()) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
        backend_ = std::make_unique<PulseAudioBackend>("velory-tests");
        settling_ = std::make_unique<test::SettlingAudioBackend>(*backend_, dir_.path());
    }
    void TearDown() override {
        for (auto module = modules_.rbegin(); module != modules_.rend(); ++module) test::unloadModule(*module);
        if (backend_) test::pactl({"set-default-source", "testmic"});
    }

    // A second microphone: a null sink "<name>sink" whose monitor is remapped as "<name>".
    void addMicrophone(const std::string& name, std::uint32_t* remapModule = nullptr) {
        modules_.push_back(test::loadModule("module-null-sink", "sink_name=" + name + "sink rate=44100 channels=1 norewinds=1"));
        const auto remap = test::loadModule("module-remap-source", "source_name=" + name + " master=" + name +
                                                                      "sink.monitor channels=1 source_properties=device.description=" +
                                                                      name);
        if (remapModule)
            *remapModule = remap;
        else
            modules_.push_back(remap);
    }

    // Played as soon as the recording runs; the recording goes on until the sound has
    // passed the server's buffers and reached the engine.
    void playAndSettle(const std::filesystem::path& file, const std::string& sink) {
        ASSERT_EQ(test::playToEnd(file, sink), 0);
        settling_->settle({sink});
    }

    test::TempDir dir_;
    std::unique_ptr<PulseAudioBackend> backend_;
    // What the engines record through, so a test can wait for its sound to arrive.
    std::unique_ptr<test::SettlingAudioBackend> settling_;
    std::vector<std::uint32_t> modules_;
};

TEST_F(MicrophoneCapture, RecordsWhatIsPlayedIntoTheDefaultMicrophoneAt16kHz) {
    const auto tone = dir_ / "tone.wav";
    test::writeToneWav(tone, 440.0, 1.0, 48000, 1, 0.5);

    AudioCaptureEngine engine(*settling_);
    engine.start();
    ASSERT_TRUE(engine.isRecording());
    float highestLevel = 0.0F;
    auto player = test::play(tone, "micsink");
    std::jthread meter([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            highestLevel = std::max(highestLevel, engine.currentInputLevel());
            std::this_thread::sleep_for(10ms);
        }
    });
    ASSERT_EQ(player->wait(), 0);
    settling_->settle({"micsink"});
    meter.request_stop();
    meter.join();
    const CapturedAudio captured = engine.stop();

    // Buffers in the microphone's own format, 4,096 frames each but the last.
    ASSERT_GE(captured.buffers.size(), 2U);
    std::size_t frames = 0;
    for (std::size_t i = 0; i < captured.buffers.size(); ++i) {
        const auto& buffer = captured.buffers[i];
        EXPECT_EQ(buffer.format, (AudioFormat{48000, 1, SampleLayout::interleaved}));
        if (i + 1 < captured.buffers.size()) {
            EXPECT_EQ(buffer.frameCount(), 4096U) << i;
        }
        frames += buffer.frameCount();
    }
    const auto samples = AudioCaptureEngine::convertTo16kMono(captured);
    EXPECT_NEAR(static_cast<double>(samples.size()), frames / 3.0, 64.0);

    // The whole second of tone, no more: 100 windows of 10 ms at 16 kHz.
    EXPECT_NEAR(static_cast<double>(loudWindows(samples, 16000, kLoud)), 100.0, 3.0);
    EXPECT_GT(toneMagnitude(samples, 440, 16000), 10 * toneMagnitude(samples, 1000, 16000));
    // A sine of amplitude 0.5 is -9 dBFS: level 0.85.
    EXPECT_NEAR(highestLevel, 0.85F, 0.03F);
    EXPECT_EQ(engine.currentInputLevel(), 0.0F);
    EXPECT_EQ(engine.state(), AudioCaptureState::makeIdle());
}

TEST_F(MicrophoneCapture, CarriesSpokenWordsWholeIntoTheRecording) {
    const auto speech = dir_ / "speech.wav";
    test::writeSpeechWav(speech, "Push to talk records every word of this sentence.");
    std::uint32_t rate = 0;
    const auto spoken = test::readWavChannel0(speech, rate);
    ASSERT_GT(rate, 0U);
    const auto spokenSpan = test::loudSpan(spoken, rate, 0.02F);

    AudioCaptureEngine engine(*settling_);
    engine.start();
    playAndSettle(speech, "micsink");
    const auto samples = engine.stopAndConvert();

    ASSERT_FALSE(AudioBufferConverter::isSilent(samples));
    // From the first word to the last, the recording holds as long a stretch as the file.
    const auto heard = test::loudSpan(samples, 16000, 0.02F);
    const double spokenWindows = static_cast<double>(spokenSpan.second - spokenSpan.first);
    EXPECT_NEAR(static_cast<double>(heard.second - heard.first), spokenWindows, 0.03 * spokenWindows);
}

TEST_F(MicrophoneCapture, ListsInputsWithoutMonitorsAndRecordsFromTheChosenOne) {
    addMicrophone("otherMic");
    test::pactl({"set-default-source", "otherMic"});

    const auto devices = AudioInputDevice::availableDevices(*backend_);
    std::vector<std::string> names;
    for (const auto& d : devices) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Test-Microphone", "otherMic"}));
    ASSERT_EQ(devices.size(), 2U);
    EXPECT_FALSE(devices[0].isDefault);
    EXPECT_TRUE(devices[1].isDefault);

    const auto id = AudioInputDevice::parseDeviceID(devices[0].id);
    ASSERT_TRUE(id);
    EXPECT_EQ(AudioInputDevice::uid(*backend_, *id), "testmic");
    EXPECT_EQ(AudioInputDevice::deviceID(*backend_, "testmic"), id);
    EXPECT_EQ(AudioInputDevice::deviceID(*backend_, "testsink.monitor"), std::nullopt);

    // The chosen device is recorded although the default is another one.
    const auto tone = dir_ / "tone.wav";
    test::writeToneWav(tone, 660.0, 0.5, 48000, 1, 0.5);
    AudioCaptureEngine engine(*settling_);
    engine.start(devices[0].id);
    playAndSettle(tone, "micsink");
    const auto samples = engine.stopAndConvert();
    EXPECT_NEAR(static_cast<double>(loudWindows(samples, 16000, kLoud)), 50.0, 3.0);
}

TEST_F(MicrophoneCapture, RefusesToRecordTheOutputWhenTheServerOffersNoMicrophone) {
    // What a server without any input names as its default source: a sink's monitor.
    test::pactl({"set-default-source", "testsink.monitor"});
    AudioCaptureEngine engine(*settling_);
    try {
        engine.start();
        FAIL() << "recorded from the monitor";
    } catch (const AudioCaptureError& error) {
        EXPECT_STREQ(error.what(), "Failed to start audio engine: No audio input available. Check microphone permission.");
    }
    EXPECT_FALSE(engine.isRecording());
}

TEST_F(MicrophoneCapture, RestartsOnTheNewDefaultWhenTheMicrophoneIsUnplugged) {
    std::uint32_t remap = 0;
    addMicrophone("usbMic", &remap);
    test::pactl({"set-default-source", "usbMic"});
    const auto before = dir_ / "before.wav";
    const auto after = dir_ / "after.wav";
    test::writeToneWav(before, 440.0, 0.6, 44100, 1, 0.5);
    test::writeToneWav(after, 880.0, 0.6, 48000, 1, 0.5);

    AudioCaptureEngine engine(*settling_);
    int errors = 0;
    engine.onError.set([&](const AudioCaptureError&) { ++errors; });
    engine.start();
    playAndSettle(before, "usbMicsink");

    // Unplugged: the server kills the stream; the engine comes back on the default.
    test::unloadModule(remap);
    ASSERT_TRUE(test::waitUntil([&] { return engine.restartsThisRecording() == 1; }, 120s));
    engine.waitForRestarts();
    EXPECT_TRUE(engine.isRecording());
    EXPECT_EQ(engine.state(), AudioCaptureState::makeRecording());
    playAndSettle(after, "micsink");
    const CapturedAudio captured = engine.stop();
    EXPECT_EQ(errors, 0);

    // Two runs: the unplugged microphone's format, then the default's.
    ASSERT_FALSE(captured.buffers.empty());
    EXPECT_EQ(captured.buffers.front().format.sampleRateHz, 44100U);
    EXPECT_EQ(captured.buffers.back().format.sampleRateHz, 48000U);
    const auto samples = AudioCaptureEngine::convertTo16kMono(captured);
    const auto split = static_cast<std::size_t>(
        std::find_if(captured.buffers.begin(), captured.buffers.end(),
                     [](const AudioPCMBuffer& b) { return b.format.sampleRateHz == 48000; }) -
        captured.buffers.begin());
    CapturedAudio firstRun{{captured.buffers.begin(), captured.buffers.begin() + static_cast<std::ptrdiff_t>(split)}};
    const auto beforeRestart = AudioCaptureEngine::convertTo16kMono(firstRun);
    const std::span<const float> afterRestart(samples.begin() + static_cast<std::ptrdiff_t>(beforeRestart.size()),
                                              samples.end());

    // Nothing recorded before the restart is lost: the whole first tone is there.
    EXPECT_NEAR(static_cast<double>(loudWindows(beforeRestart, 16000, kLoud)), 60.0, 3.0);
    EXPECT_GT(toneMagnitude(beforeRestart, 440, 16000), 10 * toneMagnitude(beforeRestart, 880, 16000));
    EXPECT_NEAR(static_cast<double>(loudWindows(afterRestart, 16000, kLoud)), 60.0, 3.0);
    EXPECT_GT(toneMagnitude(afterRestart, 880, 16000), 10 * toneMagnitude(afterRestart, 440, 16000));
}

}  // namespace
}  // namespace velory
