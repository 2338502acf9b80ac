#include "VeloryCore/audio/SystemAudioCapture.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/support/Log.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace velory {
namespace {

using namespace std::chrono_literals;
using CaptureError = SystemAudioCapture::CaptureError;
using CaptureSource = SystemAudioCapture::CaptureSource;

constexpr AudioFormat kSystemStereo48k{48000, 2, SampleLayout::interleaved};

// Full-scale square wave on channel 0, silence on channel 1.
std::vector<float> squareOnLeft(std::size_t frames) {
    std::vector<float> s(frames * 2, 0.0F);
    for (std::size_t f = 0; f < frames; ++f) s[2 * f] = (f / 24) % 2 ? 1.0F : -1.0F;
    return s;
}

class SystemAudioCaptureTest : public ::testing::Test {
protected:
    SystemAudioCaptureTest() {
        backend.addSource({1, "speakers.monitor", "Monitor of Speakers", true, kSystemStereo48k});
        backend.addSource({2, "hdmi.monitor", "Monitor of HDMI", true, kSystemStereo48k});
        backend.addSink({0, "speakers", "speakers.monitor"});
        backend.addSink({5, "hdmi", "hdmi.monitor"});
        backend.setDefaultSink("speakers");
        backend.addSinkInput({20, 0, "Music Player", 4242});
        backend.addSinkInput({21, 5, "Video Call", 5151});
        backend.addSinkInput({22, 0, "Video Call", 5151});
        backend.addSinkInput({23, 0, "velory", static_cast<std::int64_t>(::getpid())});
        backend.addSinkInput({24, 0, "Anonymous", std::nullopt});
        capture.onAudioBuffer.set([this](std::span<const float> s, double offset) {
            samples.insert(samples.end(), s.begin(), s.end());
            offsets.push_back(offset);
        });
        capture.onInputLevel.set([this](float level) { levels.push_back(level); });
        capture.onError.set([this](const CaptureError& error) { errors.push_back(error); });
    }

    static std::string describe(const std::function<void()>& action) {
        try {
            action();
        } catch (const CaptureError& error) {
            return error.what();
        }
        return "no error";
    }

    SimulatedAudioBackend backend;
    ManualClock clock;
    SystemAudioCapture capture{backend, clock};
    std::vector<float> samples;
    std::vector<double> offsets;
    std::vector<float> levels;
    std::vector<CaptureError> errors;
};

TEST_F(SystemAudioCaptureTest, AllSystemAudioIsTheDefaultSinksMonitorAt16kHzMono) {
    capture.start(CaptureSource::allAudio());
    ASSERT_EQ(backend.openCount(), 1U);
    EXPECT_EQ(backend.openedStreams()[0].sourceName, "speakers.monitor");
    EXPECT_EQ(backend.openedStreams()[0].request.sinkInputIndex, std::nullopt);

    const auto second = squareOnLeft(48000);
    for (std::size_t at = 0; at < second.size(); at += 2048) {
        clock.advance(10ms);
        backend.deliver(std::span<const float>(second).subspan(at, std::min<std::size_t>(2048, second.size() - at)));
    }
    capture.stop();

    // One second in, one second out: what the resampler held back comes out at stop().
    EXPECT_NEAR(static_cast<double>(samples.size()), 16000.0, 2.0);
    ASSERT_FALSE(levels.empty());
    EXPECT_FLOAT_EQ(levels.front(), 1.0F);  // channel 0 is metered
    ASSERT_GE(offsets.size(), 2U);
    EXPECT_DOUBLE_EQ(offsets.front(), 0.02);  // the resampler's first output comes with the second fragment
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    EXPECT_FALSE(capture.isCapturing());
}

// A meeting delivers about ten buffers a second: none of them may write a line of its own,
// not even at debug level, whether it is short enough that the resampler keeps it for the
// next one or is dropped. Audio that is really lost is reported once, with its count.
TEST_F(SystemAudioCaptureTest, BuffersAreNotLoggedOneByOneAndWhatIsDroppedIsReportedOnceWithItsCount) {
    auto captured = std::make_shared<log::CaptureLogSink>();
    log::addSink(captured);
    auto linesOf = [&](std::string_view category) {
        std::vector<log::CaptureLogSink::Entry> lines;
        for (const auto& entry : captured->entries())
            if (entry.category == category) lines.push_back(entry);
        return lines;
    };

    capture.start(CaptureSource::allAudio());
    // One frame at 48 kHz is a third of an output sample: the resampler holds it back.
    for (int i = 0; i < 50; ++i) backend.deliver(squareOnLeft(1));
    capture.stop();
    capture.reportDroppedAudio();
    EXPECT_TRUE(linesOf("SystemAudioCapture").empty());

    // A monitor whose samples no converter takes: every buffer is lost.
    backend.addSource({3, "planar.monitor", "Monitor of Planar", true, {48000, 2, SampleLayout::planar}});
    backend.addSink({6, "planar", "planar.monitor"});
    backend.setDefaultSink("planar");
    samples.clear();
    capture.start(CaptureSource::allAudio());
    for (int i = 0; i < 7; ++i) backend.deliver(squareOnLeft(1024));
    capture.stop();
    EXPECT_TRUE(samples.empty());
    EXPECT_TRUE(linesOf("SystemAudioCapture").empty());
    capture.reportDroppedAudio();
    capture.reportDroppedAudio();  // what was reported is not reported again
    const auto lines = linesOf("SystemAudioCapture");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    EXPECT_GE(lines[0].level, log::kReleaseLevel);
    EXPECT_EQ(lines[0].message,
              "System audio: dropped 7 buffer(s) (7168 frames) of captured audio; first because no converter to "
              "16 kHz mono takes 48000 Hz, 2 channels");
    log::removeSink(captured);
}

TEST_F(SystemAudioCaptureTest, OneApplicationIsItsOwnStreamOnTheMonitorOfItsSink) {
    capture.start(CaptureSource::ofApplication("5151"));
    ASSERT_EQ(backend.openCount(), 1U);
    EXPECT_EQ(backend.openedStreams()[0].sourceName, "hdmi.monitor");
    EXPECT_EQ(backend.openedStreams()[0].request.sinkInputIndex, 21U);

    // A second start keeps the running capture and its source.
    capture.start(CaptureSource::allAudio());
    EXPECT_EQ(backend.openCount(), 1U);
    capture.stop();
}

TEST_F(SystemAudioCaptureTest, ListsEachOtherApplicationOnce) {
    EXPECT_EQ(capture.availableApplications(),
              (std::vector<SystemAudioCapture::RunningApplication>{{"4242", "Music Player"}, {"5151", "Video Call"}}));
    EXPECT_TRUE(SystemAudioCapture::hasScreenRecordingPermission());
}

TEST_F(SystemAudioCaptureTest, StartFailuresSayWhatIsMissing) {
    EXPECT_EQ(describe([&] { capture.start(CaptureSource::ofApplication("777")); }), "Application not found: 777");
    EXPECT_EQ(describe([&] { capture.start(CaptureSource::ofApplication("Music Player")); }),
              "Application not found: Music Player");
    backend.failOpens(1, "Access denied");
    EXPECT_EQ(describe([&] { capture.start(CaptureSource::allAudio()); }),
              "Failed to start audio capture: Access denied");
    backend.setDefaultSink(std::nullopt);
    EXPECT_EQ(describe([&] { capture.start(CaptureSource::allAudio()); }), "No shareable content available.");
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_EQ(describe([&] { capture.stop(); }), "Not currently capturing system audio.");
}

TEST_F(SystemAudioCaptureTest, StopTwiceFailsTheSecondTime) {
    capture.start(CaptureSource::allAudio());
    capture.stop();
    EXPECT_EQ(describe([&] { capture.stop(); }), "Not currently capturing system audio.");
}

TEST_F(SystemAudioCaptureTest, AStreamTheServerEndsIsReportedAndStopsTheCapture) {
    capture.start(CaptureSource::ofApplication("4242"));
    backend.raise({CaptureStreamEvent::moved, "moved to hdmi.monitor"});
    EXPECT_TRUE(capture.isCapturing());  // following the application elsewhere is no failure
    EXPECT_TRUE(errors.empty());

    backend.raise({CaptureStreamEvent::failed, "Entity killed"});
    EXPECT_FALSE(capture.isCapturing());
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0].kind(), CaptureError::streamFailed);
    EXPECT_STREQ(errors[0].what(), "System audio capture stopped: Entity killed");
    EXPECT_EQ(describe([&] { capture.stop(); }), "Not currently capturing system audio.");
    EXPECT_FALSE(backend.openedStreams()[0].open);

    // It can be started again, and the offsets count from the new start.
    clock.advance(5s);
    capture.start(CaptureSource::allAudio());
    EXPECT_EQ(backend.openCount(), 2U);
    clock.advance(1s);
    const auto audio = squareOnLeft(9600);
    backend.deliver(audio);
    backend.deliver(audio);
    ASSERT_FALSE(offsets.empty());
    EXPECT_DOUBLE_EQ(offsets.back(), 1.0);
    capture.stop();
}

}  // namespace
}  // namespace velory
