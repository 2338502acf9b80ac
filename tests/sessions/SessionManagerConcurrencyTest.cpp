// ctest-labels: concurrency
// Both session managers under concurrent use while simulated audio pumps at full rate:
// pause, resume, stop and finishNow() from separate threads, and a pause racing a stop.
// Every run must end idle with capture off, the spool files gone and nothing called once
// stop() has returned. Run under ThreadSanitizer by the tsan preset.
#include "VeloryCore/sessions/MeetingSessionManager.h"
#include "VeloryCore/sessions/MonologueSessionManager.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/platform/simulated/SimulatedDiarizationEngine.h"
#include "tests/fakes/ScriptedTranscriptionProvider.h"
#include "tests/fixtures/SessionRecorder.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

namespace velory {
namespace {

constexpr AudioFormat kRaceMono16k{16000, 1, SampleLayout::interleaved};
constexpr AudioFormat kRaceStereo48k{48000, 2, SampleLayout::interleaved};
const WhisperConfiguration kRaceConfig{"", "whisper-large-v3-turbo", "en", "", "json"};
const SystemAudioCapture::CaptureSource kRaceAllAudio = SystemAudioCapture::CaptureSource::allAudio();

// Each test gets one default microphone and one default sink with its own monitor source, so
// microphone and system audio can be captured side by side. The runs inside a test share the
// backend, the provider and the spool path, so a stream or file left behind by one run would also
// fail the checks of the next.
class SessionManagerConcurrencyTest : public ::testing::Test {
protected:
    SessionManagerConcurrencyTest() {
        // The monitor is mono and the microphone stereo, which lets pump() choose its buffer by
        // channel count. The sink refers to its monitor by source name, so both "speakers.monitor"
        // strings must match.
        backend.addSource({1, "speakers.monitor", "Monitor of Speakers", true, kRaceMono16k});
        backend.addSource({3, "mic", "Microphone", false, kRaceStereo48k});
        backend.setDefaultSource("mic");
        backend.addSink({0, "speakers", "speakers.monitor"});
        backend.setDefaultSink("speakers");
    }

    // Delivers to every open stream until told to end.
    std::jthread pump() {
        // The thread reaches the backend through this, so it must be joined before the fixture is
        // destroyed.
        return std::jthread([this](std::stop_token stop) {
            // Both buffers hold 4096 frames: 4096 / 16000 = 0.256 s of mono, and 4096 * 2 = 8192
            // interleaved floats of stereo, about 85 ms at 48 kHz.
            const std::vector<float> mono = test::tone(4096.0 / 16000.0, 0.2f);
            std::vector<float> stereo(4096 * 2, 0.2f);
            while (!stop.stop_requested()) {
                // Copied again on each pass, because pause, resume and stop change the streams
                // meanwhile. Closed streams are skipped rather than filtered out, since deliver()
                // takes the position i in the full list.
                const auto streams = backend.openedStreams();
                bool any = false;
                for (std::size_t i = 0; i < streams.size(); ++i) {
                    if (!streams[i].open) continue;
                    any = true;
                    backend.deliver(streams[i].format.channelCount == 2 ? std::span<const float>(stereo)
                                                                        : std::span<const float>(mono),
                                    i);
                }
                // While nothing is open, as during a pause, the loop gives way to the threads that
                // may open capture again.
                if (!any) std::this_thread::yield();
            }
        });
    }

    bool captureOn() const {
        for (const auto& stream : backend.openedStreams())
            if (stream.open) return true;
        return false;
    }
    // A missing directory counts as empty. exists() has to come first, because is_empty() throws
    // for a path that is not there.
    bool spoolEmpty() const { return !std::filesystem::exists(spool) || std::filesystem::is_empty(spool); }

    std::shared_ptr<test::ScriptedTranscriptionProvider> provider =
        std::make_shared<test::ScriptedTranscriptionProvider>(std::vector<test::ScriptedTranscriptionProvider::Outcome>{
            std::string("words")});
    test::TempDir dir;
    // Built from dir, so dir must stay declared above it. This is only a path; the fixture does
    // not create the directory.
    std::filesystem::path spool = dir / "spool";
    SimulatedAudioBackend backend;
};

TEST_F(SessionManagerConcurrencyTest, MeetingOperationsFromSeveralThreadsWhileAudioPumps) {
    for (int run = 0; run < 15; ++run) {
        SCOPED_TRACE(run);
        auto diarization = SimulatedDiarizationEngine::make();
        // Declared before the manager so that it outlives it, and attached before start() so that
        // the first state change is recorded too.
        test::SessionRecorder recorder;
        auto manager = MeetingSessionManager::make(provider, kRaceConfig, 0.5, SessionEnvironment{backend, Clock::system(), spool},
                                                   diarization->factory());
        recorder.attach(*manager);
        manager->start(std::nullopt, kRaceAllAudio);
        std::jthread audio = pump();
        std::atomic<bool> stopped{false};
        // Pause and resume share one try block, so a pause that throws skips its resume and the
        // loop starts over.
        std::jthread toggler([&] {
            while (!stopped) {
                try {
                    manager->pause();
                    manager->resume(std::nullopt, kRaceAllAudio);
                } catch (const std::exception&) {
                    // A capture operation may fail when the stop took capture away; that is fine.
                }
            }
        });
        std::jthread finisher([&] {
            while (!stopped) manager->finishNow();
        });
        // Runs 0, 3, 6, 9 and 12 pass at once, so their stop can hit a session that has barely
        // started. The other ten wait for two segments, so their stop hits one that is already
        // transcribing.
        ASSERT_TRUE(recorder.waitFor([&](const auto& r) { return r.segments().size() >= 2 || run % 3 == 0; }));
        // Two threads stop the same session, so stop() has to cope with another stop in progress.
        std::jthread secondStopper([&] { manager->stop(); });
        const auto result = manager->stop();
        secondStopper.join();
        // Sealed once both stops have returned but while toggler and finisher still run, so
        // callbacks set off by their calls on the stopped manager count as late. Setting stopped
        // first would end those calls too early to test this.
        recorder.seal();
        stopped = true;
        toggler.join();
        finisher.join();
        // Checked only after both looping threads have joined, when no resume can change the
        // answer any more. Audio is still being pumped here.
        EXPECT_EQ(manager->state(), MeetingSessionManager::SessionState::idle());
        EXPECT_FALSE(captureOn());
        EXPECT_TRUE(spoolEmpty());
        audio.request_stop();
        audio.join();
        // Destroyed before the late calls are read, so a callback made during destruction is
        // counted as well.
        manager.reset();
        EXPECT_EQ(recorder.lateCalls(), 0);
        EXPECT_EQ(recorder.states().back(), SessionStateData{});
    }
}

// Unlike the meeting test, this one never waits for segments, so in each run the two stops race
// the start of the session as well as the loops.
TEST_F(SessionManagerConcurrencyTest, MonologueOperationsFromSeveralThreadsWhileAudioPumps) {
    for (int run = 0; run < 15; ++run) {
        SCOPED_TRACE(run);
        test::SessionRecorder recorder;
        auto manager =
            MonologueSessionManager::make(provider, kRaceConfig, 0.5, SessionEnvironment{backend, Clock::system(), spool});
        recorder.attach(*manager);
        manager->start(std::nullopt);
        std::jthread audio = pump();
        std::atomic<bool> stopped{false};
        std::jthread toggler([&] {
            while (!stopped) {
                // Pause stands outside the try, so an exception from it would leave the thread
                // function and terminate the process; only resume may fail here.
                manager->pause();
                try {
                    manager->resume(std::nullopt);
                } catch (const std::exception&) {
                }
            }
        });
        std::jthread finisher([&] {
            while (!stopped) manager->finishNow();
        });
        std::jthread secondStopper([&] { manager->stop(); });
        manager->stop();
        secondStopper.join();
        recorder.seal();
        stopped = true;
        toggler.join();
        finisher.join();
        EXPECT_EQ(manager->state(), MonologueSessionManager::SessionState::idle());
        EXPECT_FALSE(captureOn());
        EXPECT_TRUE(spoolEmpty());
        audio.request_stop();
        audio.join();
        manager.reset();
        EXPECT_EQ(recorder.lateCalls(), 0);
    }
}

// Both managers share one backend and one spool directory, so the final checks hold only if both
// have let go of their streams and files. No audio is pumped; the race is between the control
// calls alone.
TEST_F(SessionManagerConcurrencyTest, APauseAndAStopStartedTogetherEndIdleWithCaptureOff) {
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        auto diarization = SimulatedDiarizationEngine::make();
        auto meeting = MeetingSessionManager::make(provider, kRaceConfig, 10, SessionEnvironment{backend, Clock::system(), spool},
                                                   diarization->factory());
        auto monologue =
            MonologueSessionManager::make(provider, kRaceConfig, 10, SessionEnvironment{backend, Clock::system(), spool});
        meeting->start(std::nullopt, kRaceAllAudio);
        monologue->start(std::nullopt);
        // The count must equal the number of threads below, or they would wait forever. The inner
        // scope joins all four before the resumes that follow.
        std::barrier together(4);
        {
            std::jthread a([&] { together.arrive_and_wait(); meeting->pause(); });
            std::jthread b([&] { together.arrive_and_wait(); meeting->stop(); });
            std::jthread c([&] { together.arrive_and_wait(); monologue->pause(); });
            std::jthread d([&] { together.arrive_and_wait(); monologue->stop(); });
        }
        // A resume after the stop opens nothing again.
        meeting->resume(std::nullopt, kRaceAllAudio);
        monologue->resume(std::nullopt);
        EXPECT_EQ(meeting->state(), MeetingSessionManager::SessionState::idle());
        EXPECT_EQ(monologue->state(), MonologueSessionManager::SessionState::idle());
        EXPECT_FALSE(captureOn());
        EXPECT_TRUE(spoolEmpty());
    }
}

}  // namespace
}  // namespace velory
