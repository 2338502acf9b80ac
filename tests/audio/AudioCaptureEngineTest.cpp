#include "VeloryCore/audio/AudioCaptureEngine.h"

#include "VeloryCore/audio/AudioResampler.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/support/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace velory {
namespace {

using namespace std::chrono_literals;

constexpr AudioFormat kStereo48k{48000, 2, SampleLayout::interleaved};
constexpr AudioFormat kMono44k{44100, 1, SampleLayout::interleaved};

// Interleaved samples numbered from `first`, so the test can see every one arrive in order.
std::vector<float> numbered(std::size_t frames, std::uint32_t channels, float first = 0.0F) {
    std::vector<float> s(frames * channels);
    std::iota(s.begin(), s.end(), first);
    return s;
}

std::vector<float> joined(const CapturedAudio& audio) {
    std::vector<float> all;
    for (const auto& b : audio.buffers) all.insert(all.end(), b.samples.begin(), b.samples.end());
    return all;
}

class AudioCaptureEngineTest : public ::testing::Test {
protected:
    AudioCaptureEngineTest() {
        backend.addSource({1, "out.monitor", "Monitor of Output", true, kStereo48k});
        backend.addSource({3, "mic-a", "Built-in Microphone", false, kStereo48k});
        backend.addSource({7, "mic-b", "USB Microphone", false, kMono44k});
        backend.setDefaultSource("mic-a");
        engine.onError.set([this](const AudioCaptureError& e) {
            std::lock_guard lock(mutex);
            errors.emplace_back(e.what());
        });
    }

    // Raises an event on the current stream and waits until the engine has dealt with it.
    void reconfigure(CaptureStreamEvent::Kind kind = CaptureStreamEvent::moved) {
        ASSERT_TRUE(backend.raise({kind, "reconfigured"}));
        engine.waitForRestarts();
    }

    std::vector<std::string> reportedErrors() {
        std::lock_guard lock(mutex);
        return errors;
    }

    SimulatedAudioBackend backend;
    AudioCaptureEngine engine{backend};
    std::mutex mutex;
    std::vector<std::string> errors;
};

TEST_F(AudioCaptureEngineTest, KeepsEveryFrameIn4096FrameBuffersOfTheInputFormat) {
    engine.start();
    ASSERT_EQ(backend.openCount(), 1U);
    EXPECT_EQ(backend.openedStreams()[0].sourceName, "mic-a");
    EXPECT_EQ(backend.openedStreams()[0].request.fragmentFrames, 4096U);
    EXPECT_EQ(engine.state(), AudioCaptureState::makeRecording());

    const auto input = numbered(10000, 2);
    for (std::size_t at = 0; at < input.size(); at += 2000)
        backend.deliver(std::span<const float>(input).subspan(at, std::min<std::size_t>(2000, input.size() - at)));
    const CapturedAudio captured = engine.stop();

    ASSERT_EQ(captured.buffers.size(), 3U);
    EXPECT_EQ(captured.buffers[0].frameCount(), 4096U);
    EXPECT_EQ(captured.buffers[1].frameCount(), 4096U);
    EXPECT_EQ(captured.buffers[2].frameCount(), 10000U - 8192U);  // the partial last buffer is kept
    for (const auto& b : captured.buffers) EXPECT_EQ(b.format, kStereo48k);
    EXPECT_EQ(joined(captured), input);
    EXPECT_FALSE(backend.openedStreams()[0].open);
    EXPECT_EQ(engine.state(), AudioCaptureState::makeIdle());
}

TEST_F(AudioCaptureEngineTest, SecondStartKeepsTheRunningRecording) {
    engine.start();
    const auto first = numbered(100, 2);
    backend.deliver(first);
    engine.start("7");
    EXPECT_EQ(backend.openCount(), 1U);
    EXPECT_EQ(joined(engine.stop()), first);
}

TEST_F(AudioCaptureEngineTest, StopWithoutRecordingFails) {
    try {
        engine.stop();
        FAIL() << "stopped";
    } catch (const AudioCaptureError& error) {
        EXPECT_EQ(error.kind(), AudioCaptureError::notRecording);
        EXPECT_STREQ(error.what(), "Not currently recording.");
    }
}

TEST_F(AudioCaptureEngineTest, MetersEachFullBufferAndReadsZeroAfterStop) {
    engine.start();
    std::vector<float> square(4096 * 2);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 16) % 2 ? 1.0F : -1.0F;
    backend.deliver(std::span<const float>(square).first(4000));
    EXPECT_EQ(engine.currentInputLevel(), 0.0F);  // no full buffer yet
    backend.deliver(std::span<const float>(square).subspan(4000));
    EXPECT_FLOAT_EQ(engine.currentInputLevel(), 1.0F);
    engine.stop();
    EXPECT_EQ(engine.currentInputLevel(), 0.0F);
}

TEST_F(AudioCaptureEngineTest, RecordsFromTheChosenDeviceOrElseTheDefault) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {"7", "mic-b"},          {"3", "mic-a"}, {std::nullopt, "mic-a"}, {"", "mic-a"}, {"abc", "mic-a"},
        {"4294967296", "mic-a"}, {"-7", "mic-a"}, {"1", "mic-a"} /* a monitor is no input */, {"99", "mic-a"},
    };
    for (const auto& [device, source] : cases) {
        engine.start(device);
        EXPECT_EQ(backend.openedStreams().back().sourceName, source) << device.value_or("(none)");
        engine.stop();
    }
}

TEST_F(AudioCaptureEngineTest, FailedStartsLeaveTheEngineIdleAndReady) {
    backend.failOpens(1, "Connection refused");
    try {
        engine.start();
        FAIL() << "started";
    } catch (const AudioCaptureError& error) {
        EXPECT_EQ(error.kind(), AudioCaptureError::engineStartFailed);
        EXPECT_STREQ(error.what(), "Failed to start audio engine: Connection refused");
    }
    EXPECT_FALSE(engine.isRecording());
    EXPECT_EQ(engine.state(), AudioCaptureState::makeIdle());

    backend.addSource({9, "no-format", "Broken", false, {0, 0, SampleLayout::interleaved}});
    backend.setDefaultSource("no-format");
    EXPECT_THROW(
        {
            try {
                engine.start();
            } catch (const AudioCaptureError& error) {
                EXPECT_STREQ(error.what(),
                             "Failed to start audio engine: No audio input available. Check microphone permission.");
                throw;
            }
        },
        AudioCaptureError);
    EXPECT_FALSE(engine.isRecording());
    EXPECT_FALSE(backend.openedStreams().back().open);  // nothing stays open

    backend.setDefaultSource("mic-a");
    engine.start();
    EXPECT_TRUE(engine.isRecording());
}

TEST_F(AudioCaptureEngineTest, NeverRecordsTheComputersOutputForWantOfAMicrophone) {
    // With no input left the server names a sink's monitor as its default source.
    backend.setDefaultSource("out.monitor");
    try {
        engine.start();
        FAIL() << "started";
    } catch (const AudioCaptureError& error) {
        EXPECT_STREQ(error.what(), "Failed to start audio engine: No audio input available. Check microphone permission.");
    }
    EXPECT_EQ(backend.openCount(), 0U);
    EXPECT_FALSE(engine.isRecording());

    // The chosen microphone goes away mid-recording and only the monitor is left as default:
    // the recording ends with the device lost instead of going on with what the speakers play.
    engine.start("7");
    const auto before = numbered(1000, 1);
    backend.deliver(before);
    backend.removeSource("mic-b");
    engine.waitForRestarts();
    EXPECT_EQ(backend.openCount(), 1U);
    EXPECT_FALSE(engine.isRecording());
    EXPECT_EQ(engine.state().kind, AudioCaptureState::error);
    EXPECT_EQ(reportedErrors(), std::vector<std::string>{"Audio device not found: USB Microphone"});
    EXPECT_EQ(joined(engine.stop()), before);
}

TEST_F(AudioCaptureEngineTest, UnpluggedDeviceRestartsOnTheDefaultWithoutLosingAFrame) {
    engine.start("7");
    const auto before = numbered(1000, 1);  // less than a buffer: still pending when unplugged
    backend.deliver(before);

    backend.removeSource("mic-b");
    engine.waitForRestarts();
    ASSERT_EQ(backend.openCount(), 2U);
    EXPECT_EQ(backend.openedStreams()[1].sourceName, "mic-a");
    EXPECT_TRUE(engine.isRecording());
    EXPECT_EQ(engine.restartsThisRecording(), 1);

    const auto after = numbered(4096, 2, 5000.0F);
    backend.deliver(after);
    const CapturedAudio captured = engine.stop();
    ASSERT_EQ(captured.buffers.size(), 2U);
    EXPECT_EQ(captured.buffers[0], (AudioPCMBuffer{kMono44k, before}));
    EXPECT_EQ(captured.buffers[1], (AudioPCMBuffer{kStereo48k, after}));
    EXPECT_TRUE(reportedErrors().empty());
}

// stopAndConvert converts while the recording runs; what it hands over must be exactly the
// conversion of the buffers stop() would have given, across a device change that brings a
// second format.
TEST_F(AudioCaptureEngineTest, StopAndConvertGivesTheConversionOfTheBuffersStopHandsOver) {
    const auto tone = [](std::size_t frames, std::uint32_t channels, double hz, double rate) {
        std::vector<float> s(frames * channels);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * hz * static_cast<double>(i / channels) / rate));
        return s;
    };
    const auto record = [&] {
        backend.addSource({7, "mic-b", "USB Microphone", false, kMono44k});
        engine.start("7");
        const auto before = tone(10000, 1, 440.0, 44100.0);
        for (std::size_t at = 0; at < before.size(); at += 3000)
            backend.deliver(std::span<const float>(before).subspan(at, std::min<std::size_t>(3000, before.size() - at)));
        backend.removeSource("mic-b");
        engine.waitForRestarts();
        backend.deliver(tone(9000, 2, 300.0, 48000.0));
    };

    record();
    const std::vector<float> expected = AudioResampler::convertTo16kMono(engine.stop());
    ASSERT_GT(expected.size(), 5000U);
    record();
    EXPECT_EQ(engine.stopAndConvert(), expected);
    EXPECT_EQ(backend.openCount(), 4U);
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(AudioCaptureEngineTest, GivesUpAfterFiveRestartsStopsAndSaysSo) {
    auto sink = std::make_shared<log::CaptureLogSink>();
    log::addSink(sink);
    engine.start();
    const auto first = numbered(4096, 2);
    backend.deliver(first);
    for (int restart = 1; restart <= 5; ++restart) {
        reconfigure();
        ASSERT_EQ(backend.openCount(), static_cast<std::size_t>(restart + 1));
        EXPECT_TRUE(engine.isRecording());
    }
    reconfigure();
    log::removeSink(sink);

    EXPECT_EQ(backend.openCount(), 6U);
    EXPECT_FALSE(backend.openedStreams().back().open);  // nothing records any more...
    EXPECT_FALSE(engine.isRecording());                 // ...and the engine says so
    const std::string message = "Failed to start audio engine: Input kept reconfiguring; gave up after 5 restarts";
    EXPECT_EQ(engine.state(), AudioCaptureState::makeError(message));
    EXPECT_EQ(reportedErrors(), std::vector<std::string>{message});
    EXPECT_TRUE(sink->contains("Input kept reconfiguring; gave up after 5 restarts"));

    // What was recorded before is still handed over, once.
    EXPECT_EQ(joined(engine.stop()), first);
    EXPECT_EQ(engine.state(), AudioCaptureState::makeIdle());
    EXPECT_THROW(engine.stop(), AudioCaptureError);
}

TEST_F(AudioCaptureEngineTest, FailedRestartStopsAndReportsTheReason) {
    engine.start();
    const auto first = numbered(300, 2);
    backend.deliver(first);
    backend.failOpens(1, "Connection terminated");
    reconfigure(CaptureStreamEvent::failed);

    EXPECT_FALSE(engine.isRecording());
    EXPECT_EQ(engine.state().kind, AudioCaptureState::error);
    EXPECT_EQ(reportedErrors(), std::vector<std::string>{"Failed to start audio engine: Connection terminated"});
    EXPECT_EQ(joined(engine.stop()), first);

    // A new recording starts afresh, with a fresh restart budget.
    engine.start();
    EXPECT_EQ(engine.state(), AudioCaptureState::makeRecording());
    EXPECT_EQ(engine.restartsThisRecording(), 0);
}

TEST_F(AudioCaptureEngineTest, LateNoticesChangeNothing) {
    engine.start();
    engine.stop();
    // A notice of the stopped recording arrives after stop()...
    backend.raiseLate({CaptureStreamEvent::failed, "late"}, 0);
    engine.waitForRestarts();
    EXPECT_EQ(backend.openCount(), 1U);
    EXPECT_FALSE(engine.isRecording());

    // ...or after a new recording started; and so does one from a stream already replaced.
    engine.start();
    backend.raiseLate({CaptureStreamEvent::failed, "late"}, 0);
    engine.waitForRestarts();
    EXPECT_EQ(backend.openCount(), 2U);
    reconfigure();
    ASSERT_EQ(backend.openCount(), 3U);
    backend.raiseLate({CaptureStreamEvent::moved, "late"}, 1);
    engine.waitForRestarts();
    EXPECT_EQ(backend.openCount(), 3U);
    EXPECT_EQ(engine.restartsThisRecording(), 1);
    EXPECT_TRUE(engine.isRecording());
}

}  // namespace
}  // namespace velory
