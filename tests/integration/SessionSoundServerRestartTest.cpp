// ctest-labels: audio sessions concurrency
// ctest-resource-lock: pulse
// A meeting on a sound server of the test's own that is killed in the middle, as a crash or
// an update of the user's sound service does, and started again: the meeting says it lost
// its audio, reopens both captures when the backend is connected again, and what is said
// afterwards is transcribed. Every wait ends on an event; the times are only reported.
#include "VeloryCore/sessions/MeetingSessionManager.h"

#include "VeloryCore/platform/linux/NoSpeakerDiarizationEngine.h"
#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"
#include "tests/fixtures/PulseTestServer.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/SessionRecorder.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace velory {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using Channel = DualAudioCapture::Channel;

// Names the tone a chunk holds: "tone 440" or "tone 880" by the stronger of the two.
class ToneProvider final : public TranscriptionProvider {
public:
    std::string transcribe(std::span<const std::uint8_t> wav, const WhisperConfiguration&, std::stop_token) override {
        std::vector<float> samples;
        for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
            std::int16_t value = 0;
            std::memcpy(&value, wav.data() + at, 2);
            samples.push_back(static_cast<float>(value) / 32768.0F);
        }
        const double low = test::toneMagnitude(samples, 440, 16000);
        const double high = test::toneMagnitude(samples, 880, 16000);
        return low > high ? "tone 440" : "tone 880";
    }
};

// The moment the backend logs that it is connected again.
class ConnectedMoment final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::optional<Steady::time_point> last() {
        std::lock_guard lock(mutex_);
        return last_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (std::string_view(msg.payload.data(), msg.payload.size()) == "Connected to the sound server")
            last_ = Steady::now();
    }
    void flush_() override {}

private:
    std::optional<Steady::time_point> last_;
};

double millisecondsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

TEST(SessionSoundServerRestart, AMeetingReopensItsCaptureWhenTheServerComesBackAndKeepsRecording) {
    test::TempDir dir;
    test::PrivatePulseServer server(dir / "pulse");
    server.start();
    test::ScopedEnvironment address("PULSE_SERVER", server.address());
    const auto before = dir / "before.wav";
    const auto after = dir / "after.wav";
    test::writeToneWav(before, 440.0, 1.5, 48000, 1, 0.5);
    test::writeToneWav(after, 880.0, 1.5, 48000, 1, 0.5);
    auto connected = std::make_shared<ConnectedMoment>();
    log::addSink(connected);

    {
        PulseAudioBackend backend("velory-tests");
        auto manager = MeetingSessionManager::make(std::make_shared<ToneProvider>(),
                                                   WhisperConfiguration{"", "whisper-1", "en", "", "json"}, 1.0,
                                                   SessionEnvironment{backend, Clock::system(), dir / "spool"},
                                                   NoSpeakerDiarizationEngine::factory());
        test::SessionRecorder recorder;
        recorder.attach(*manager);
        auto hasText = [](const std::string& text) {
            return [text](const test::SessionRecorder& r) {
                for (const auto& segment : r.segments())
                    if (segment.text == text && segment.channel == Channel::microphone) return true;
                return false;
            };
        };

        manager->start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
        ASSERT_EQ(test::playToEnd(before, "micsink"), 0);
        ASSERT_TRUE(recorder.waitFor(hasText("tone 440"))) << "the tone before the crash was never transcribed";

        const auto killed = Steady::now();
        server.kill();
        ASSERT_TRUE(recorder.waitForAudioLost({true})) << "the meeting never said it lost its audio";
        const auto lostShown = Steady::now();
        EXPECT_EQ(manager->state().kind, SessionStateData::Kind::recording);

        server.start();
        const auto serverBack = Steady::now();
        ASSERT_TRUE(recorder.waitForAudioLost({true, false})) << "capture was never reopened";
        const auto reopened = Steady::now();
        EXPECT_FALSE(manager->isAudioLost());

        ASSERT_EQ(test::playToEnd(after, "micsink"), 0);
        ASSERT_TRUE(recorder.waitFor(hasText("tone 880"))) << "what was said after the restart was lost";
        const auto firstAfter = Steady::now();

        const auto result = manager->stop();
        EXPECT_TRUE(recorder.errors().empty()) << recorder.errors().front();
        std::vector<std::string> texts;
        for (const auto& segment : result.segments)
            if (segment.channel == Channel::microphone) texts.push_back(segment.text);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), "tone 440");
        EXPECT_EQ(texts.back(), "tone 880");

        const auto reconnected = connected->last();
        ASSERT_TRUE(reconnected.has_value());
        std::printf("timeline (ms after the kill): lost state shown %.0f, server started again %.0f, "
                    "backend connected %.0f, capture reopened %.0f (%.0f after the connection), "
                    "first audio after transcribed %.0f\n",
                    millisecondsBetween(killed, lostShown), millisecondsBetween(killed, serverBack),
                    millisecondsBetween(killed, *reconnected), millisecondsBetween(killed, reopened),
                    millisecondsBetween(*reconnected, reopened), millisecondsBetween(killed, firstAfter));
    }
    log::removeSink(connected);
}

}  // namespace
}  // namespace velory
