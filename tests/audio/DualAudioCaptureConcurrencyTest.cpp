// ctest-labels: concurrency
#include "VeloryCore/audio/DualAudioCapture.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/support/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace velory {
namespace {

using namespace std::chrono_literals;
using Channel = DualAudioCapture::Channel;

constexpr AudioFormat kStereo48k{48000, 2, SampleLayout::interleaved};
constexpr AudioFormat kMono48k{48000, 1, SampleLayout::interleaved};
constexpr std::size_t kSystemStream = 0;

// Holds the thread that logs the end of the system capture until the test lets it go: the
// moment between the system capture marking itself stopped and the dual capture hearing of
// it.
class GateLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::promise<void> reached;
    std::shared_future<void> open;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string_view text(msg.payload.data(), msg.payload.size());
        if (text.find("System audio capture ended") == std::string_view::npos || held_) return;
        held_ = true;
        reached.set_value();
        open.wait_for(10s);
    }
    void flush_() override {}

private:
    bool held_ = false;
};

// The server ends the system stream just as the meeting is stopped. The end is reported
// through onError, so stop() must not fail with "not capturing" for it, however the two
// threads interleave.
TEST(DualAudioCaptureConcurrency, StopDoesNotFailForASystemStreamEndedWhileStopping) {
    SimulatedAudioBackend backend;
    backend.addSource({1, "speakers.monitor", "Monitor of Speakers", true, kStereo48k});
    backend.addSource({3, "mic", "Microphone", false, kMono48k});
    backend.setDefaultSource("mic");
    backend.addSink({0, "speakers", "speakers.monitor"});
    backend.setDefaultSink("speakers");

    std::promise<void> letGo;
    auto sink = std::make_shared<GateLogSink>();
    sink->open = letGo.get_future().share();
    log::addSink(sink);

    DualAudioCapture capture(backend);
    std::atomic<bool> stopping{false};
    std::atomic<bool> released{false};
    std::mutex errorsMutex;
    std::vector<Channel> errors;
    capture.onAudioChunk.set([&](const DualAudioCapture::AudioChunk& chunk) {
        // The microphone's last samples come out of stop(), after it looked at the system
        // channel and before it stops it: let the server's notice go on from here.
        if (stopping && chunk.channel == Channel::microphone && !released.exchange(true)) letGo.set_value();
    });
    capture.onError.set([&](Channel channel, const std::string&) {
        std::lock_guard lock(errorsMutex);
        errors.push_back(channel);
    });

    capture.start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
    ASSERT_TRUE(backend.deliver(std::vector<float>(4800, 0.25F)));  // the microphone, opened last

    std::thread server([&] { backend.raise({CaptureStreamEvent::failed, "Entity killed"}, kSystemStream); });
    sink->reached.get_future().wait();
    stopping = true;
    EXPECT_NO_THROW(capture.stop());
    if (!released.exchange(true)) letGo.set_value();
    server.join();
    log::removeSink(sink);

    EXPECT_FALSE(capture.isActive());
    std::lock_guard lock(errorsMutex);
    EXPECT_EQ(errors, std::vector<Channel>{Channel::systemAudio});
}

}  // namespace
}  // namespace velory
