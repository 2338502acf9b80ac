#include "VeloryCore/audio/DualAudioCapture.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

using namespace std::chrono_literals;
using Channel = DualAudioCapture::Channel;
using DualCaptureError = DualAudioCapture::DualCaptureError;

constexpr AudioFormat kDualStereo48k{48000, 2, SampleLayout::interleaved};
constexpr AudioFormat kMono48k{48000, 1, SampleLayout::interleaved};
constexpr AudioFormat kMono16k{16000, 1, SampleLayout::interleaved};

// Streams open in this order: system audio first, then the microphone.
constexpr std::size_t kSystemStream = 0;
constexpr std::size_t kMicStream = 1;

std::vector<float> square(std::size_t frames, std::uint32_t channels, float amplitude) {
    std::vector<float> s(frames * channels);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = (i / (16 * channels)) % 2 ? amplitude : -amplitude;
    return s;
}

class DualAudioCaptureTest : public ::testing::Test {
protected:
    DualAudioCaptureTest() {
        backend.addSource({1, "speakers.monitor", "Monitor of Speakers", true, kDualStereo48k});
        backend.addSource({3, "mic", "Microphone", false, kMono48k});
        backend.addSource({4, "mic16", "Headset", false, kMono16k});
        backend.setDefaultSource("mic");
        backend.addSink({0, "speakers", "speakers.monitor"});
        backend.setDefaultSink("speakers");
        attach(capture);
    }

    void attach(DualAudioCapture& dual) {
        dual.onAudioChunk.set([this](const DualAudioCapture::AudioChunk& chunk) { chunks.push_back(chunk); });
        dual.onInputLevels.set([this](float mic, float system) { levels.emplace_back(mic, system); });
        dual.onError.set([this](Channel channel, const std::string& text) { errors.emplace_back(channel, text); });
    }

    std::vector<DualAudioCapture::AudioChunk> chunksOf(Channel channel) const {
        std::vector<DualAudioCapture::AudioChunk> out;
        for (const auto& c : chunks)
            if (c.channel == channel) out.push_back(c);
        return out;
    }

    SimulatedAudioBackend backend;
    ManualClock clock;
    DualAudioCapture capture{backend, clock};
    std::vector<DualAudioCapture::AudioChunk> chunks;
    std::vector<std::pair<float, float>> levels;
    std::vector<std::pair<Channel, std::string>> errors;
};

TEST_F(DualAudioCaptureTest, TagsBothChannelsAt16kHzAndReportsBothLevelsTogether) {
    capture.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
    ASSERT_EQ(backend.openCount(), 2U);
    EXPECT_EQ(backend.openedStreams()[kSystemStream].sourceName, "speakers.monitor");
    EXPECT_EQ(backend.openedStreams()[kMicStream].sourceName, "mic");

    for (int i = 0; i < 12; ++i) ASSERT_TRUE(backend.deliver(square(4096, 1, 1.0F), kMicStream));
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back(), std::make_pair(1.0F, 0.0F));
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(backend.deliver(std::vector<float>(4096 * 2, 0.0F), kSystemStream));
    EXPECT_EQ(levels.back(), std::make_pair(1.0F, 0.0F));  // the system level repeats the last microphone level
    capture.stop();

    std::size_t micSamples = 0;
    for (const auto& chunk : chunksOf(Channel::microphone)) {
        EXPECT_LE(chunk.pcmData.size(), 4096U * 16000U / 48000U + 1365U);
        micSamples += chunk.pcmData.size();
    }
    std::size_t systemSamples = 0;
    for (const auto& chunk : chunksOf(Channel::systemAudio)) systemSamples += chunk.pcmData.size();
    // 12 buffers of 4,096 frames at 48 kHz are 16,384 samples at 16 kHz, on each channel.
    EXPECT_NEAR(static_cast<double>(micSamples), 16384.0, 2.0);
    EXPECT_NEAR(static_cast<double>(systemSamples), 16384.0, 2.0);
    EXPECT_FALSE(capture.isActive());
}

TEST_F(DualAudioCaptureTest, A16kHzMonoMicrophonePassesThroughSampleForSample) {
    capture.start("4", SystemAudioCapture::CaptureSource::allAudio());
    EXPECT_EQ(backend.openedStreams()[kMicStream].sourceName, "mic16");
    const auto input = square(4096, 1, 0.25F);
    clock.advance(2s);
    backend.deliver(input, kMicStream);
    const auto mic = chunksOf(Channel::microphone);
    ASSERT_EQ(mic.size(), 1U);
    EXPECT_EQ(mic[0].pcmData, input);
    EXPECT_DOUBLE_EQ(mic[0].timestamp, 2.0);
    capture.stop();
}

TEST_F(DualAudioCaptureTest, StartAndStopRefuseTheWrongState) {
    capture.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
    try {
        capture.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
        FAIL() << "started twice";
    } catch (const DualCaptureError& error) {
        EXPECT_EQ(error.kind(), DualCaptureError::alreadyCapturing);
        EXPECT_STREQ(error.what(), "Already capturing audio.");
    }
    EXPECT_EQ(backend.openCount(), 2U);
    EXPECT_TRUE(capture.isActive());
    capture.stop();
    try {
        capture.stop();
        FAIL() << "stopped twice";
    } catch (const DualCaptureError& error) {
        EXPECT_STREQ(error.what(), "Not currently capturing.");
    }
}

TEST_F(DualAudioCaptureTest, AMicrophoneThatCannotStartLeavesNothingRunning) {
    struct Case {
        const char* name;
        std::function<void(SimulatedAudioBackend&)> arrange;
        std::string message;
    };
    const std::vector<Case> cases{
        {"stream refused", [](SimulatedAudioBackend& b) { b.failOpensOf("mic", "Connection refused"); },
         "Connection refused"},
        {"only a monitor as default source", [](SimulatedAudioBackend& b) { b.setDefaultSource("speakers.monitor"); },
         "Microphone permission is required."},
        {"default source gone", [](SimulatedAudioBackend& b) { b.setDefaultSource("unplugged"); },
         "Microphone permission is required."},
        {"no usable format",
         [](SimulatedAudioBackend& b) {
             b.addSource({8, "dead", "Dead", false, {0, 0, SampleLayout::interleaved}});
             b.setDefaultSource("dead");
         },
         "Microphone permission is required."},
    };
    for (const auto& c : cases) {
        SimulatedAudioBackend b;
        b.addSource({1, "speakers.monitor", "", true, kDualStereo48k});
        b.addSource({3, "mic", "", false, kMono48k});
        b.addSink({0, "speakers", "speakers.monitor"});
        b.setDefaultSink("speakers");
        b.setDefaultSource("mic");
        c.arrange(b);
        DualAudioCapture dual(b, clock);
        std::string what;
        try {
            dual.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
        } catch (const std::exception& error) {
            what = error.what();
        }
        EXPECT_EQ(what, c.message) << c.name;
        ASSERT_GE(b.openCount(), 1U) << c.name;
        EXPECT_FALSE(b.openedStreams()[kSystemStream].open) << c.name << ": system audio left running";
        EXPECT_FALSE(dual.isActive()) << c.name;

        // A later start works.
        b.failOpensOf("mic", std::nullopt);
        b.setDefaultSource("mic");
        dual.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
        EXPECT_TRUE(dual.isActive()) << c.name;
        dual.stop();
    }
}

TEST_F(DualAudioCaptureTest, AMicrophoneWithoutConverterRefusesToStartInsteadOfPassingRawAudio) {
    DualAudioCapture dual(backend, clock, [](const AudioFormat&) { return std::unique_ptr<AudioStreamConverter>(); });
    attach(dual);
    try {
        dual.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
        FAIL() << "started";
    } catch (const DualCaptureError& error) {
        EXPECT_EQ(error.kind(), DualCaptureError::microphoneFormatUnsupported);
        EXPECT_STREQ(error.what(), "The microphone's audio format cannot be converted: 48000 Hz, 1 channels");
    }
    EXPECT_FALSE(backend.openedStreams()[kSystemStream].open);
    EXPECT_FALSE(backend.openedStreams()[kMicStream].open);
    EXPECT_FALSE(dual.isActive());
    EXPECT_TRUE(chunksOf(Channel::microphone).empty());
}

TEST_F(DualAudioCaptureTest, TimestampsCountFromEachStart) {
    capture.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
    clock.advance(30s);
    capture.stop();
    capture.start("4", SystemAudioCapture::CaptureSource::allAudio());
    clock.advance(500ms);
    backend.deliver(square(1600, 1, 0.5F), 3);
    const auto mic = chunksOf(Channel::microphone);
    ASSERT_EQ(mic.size(), 1U);
    EXPECT_DOUBLE_EQ(mic[0].timestamp, 0.5);
    capture.stop();
}

TEST_F(DualAudioCaptureTest, AChannelTheServerEndsIsReported) {
    capture.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
    backend.raise({CaptureStreamEvent::failed, "Entity killed"}, kSystemStream);
    backend.raise({CaptureStreamEvent::failed, "Entity killed"}, kMicStream);
    EXPECT_EQ(errors, (std::vector<std::pair<Channel, std::string>>{
                          {Channel::systemAudio, "System audio capture stopped: Entity killed"},
                          {Channel::microphone, "Microphone capture stopped: Entity killed"}}));
    // Stopping after the system stream ended is no further error.
    EXPECT_NO_THROW(capture.stop());
}

TEST(DualAudioCaptureChannel, RawValuesRoundTrip) {
    for (auto value : Channel::allCases) EXPECT_EQ(Channel::fromRawValue(Channel(value).rawValue()), Channel(value));
    EXPECT_EQ(Channel(Channel::systemAudio).rawValue(), "systemAudio");
    EXPECT_EQ(Channel::fromRawValue("Microphone"), std::nullopt);
}

}  // namespace
}  // namespace velory
