// ctest-labels: concurrency
// The meeting session manager over a simulated sound server: its state machine operation by
// operation, how a failed start cleans up, and what stop drains, labels and returns. The
// chunked pipeline talks to a real transcription endpoint on 127.0.0.1 through the real
// WhisperAPIClient; the streaming one runs the live transcriber over simulated recognition.
// Time is a ManualClock that moves only when a test moves it.
#include "VeloryCore/sessions/MeetingSessionManager.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/platform/simulated/SimulatedDiarizationEngine.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"
#include "VeloryCore/transcription/WhisperAPIClient.h"
#include "VeloryCore/transcription/net/HttpSession.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/SessionRecorder.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestSignals.h"
#include "tests/fixtures/TranscriptionServer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

namespace velory {
namespace {

using namespace std::chrono_literals;
using Channel = DualAudioCapture::Channel;
using Kind = SessionStateData::Kind;
using State = MeetingSessionManager::SessionState;
using test::SessionRecorder;
using test::TranscriptionReply;

constexpr AudioFormat kMono16k{16000, 1, SampleLayout::interleaved};
const WhisperConfiguration kConfig{"", "whisper-large-v3-turbo", "en", "", "json"};
const SystemAudioCapture::CaptureSource kAllAudio = SystemAudioCapture::CaptureSource::allAudio();

SessionStateData recording(double elapsed) { return State::recording(elapsed); }

// A provider that holds every request until released (or stopped), then answers "held".
class HeldProvider final : public TranscriptionProvider {
public:
    std::string transcribe(std::span<const std::uint8_t>, const WhisperConfiguration&, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        ++calls_;
        changed_.notify_all();
        std::condition_variable_any& wait = changed_;
        wait.wait(lock, stop, [&] { return released_; });
        if (stop.stop_requested()) throw std::runtime_error("cancelled");
        return "held";
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void waitForCalls(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return calls_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int calls_ = 0;
    bool released_ = false;
};

class MeetingSessionManagerTest : public ::testing::Test {
public:
    MeetingSessionManagerTest() {
        backend.addSource({1, "speakers.monitor", "Monitor of Speakers", true, kMono16k});
        backend.addSource({3, "mic", "Microphone", false, kMono16k});
        backend.setDefaultSource("mic");
        backend.addSink({0, "speakers", "speakers.monitor"});
        backend.setDefaultSink("speakers");
        speech->setSupportedLocales({"en-US"});
        speech->setInstalledLocales({"en-US"});
        netClock.setAdvanceOnSleep(true);
    }

    SessionEnvironment environment() { return SessionEnvironment{backend, clock, spool}; }

    std::shared_ptr<TranscriptionProvider> client() {
        return std::make_shared<WhisperAPIClient>(server.url(), "gsk_testkey0123456789", std::nullopt,
                                                  HttpSession::make(HttpSession::Options{&netClock}));
    }

    std::shared_ptr<MeetingSessionManager> chunked(double chunkSeconds = 10,
                                                   std::shared_ptr<TranscriptionProvider> provider = nullptr) {
        auto manager = MeetingSessionManager::make(provider ? provider : client(), kConfig, chunkSeconds,
                                                   environment(), diarization->factory());
        recorder.attach(*manager);
        return manager;
    }

    std::shared_ptr<MeetingSessionManager> streaming() {
        auto manager = MeetingSessionManager::make(
            [this](Channel) {
                auto engine = std::make_shared<AppleSpeechTranscriber>("en_US", speech, reservations);
                liveEngines.push_back(engine);
                return engine;
            },
            environment(), diarization->factory());
        recorder.attach(*manager);
        return manager;
    }

    bool captureOn() const {
        for (const auto& stream : backend.openedStreams())
            if (stream.open) return true;
        return false;
    }
    std::optional<std::size_t> openStream(const std::string& source) const {
        const auto streams = backend.openedStreams();
        for (std::size_t i = streams.size(); i-- > 0;)
            if (streams[i].open && streams[i].sourceName == source) return i;
        return std::nullopt;
    }
    void deliver(Channel channel, const std::vector<float>& samples) {
        const auto id = openStream(channel == Channel::microphone ? "mic" : "speakers.monitor");
        ASSERT_TRUE(id);
        for (std::size_t at = 0; at < samples.size(); at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, samples.size() - at);
            ASSERT_TRUE(backend.deliver(std::span(samples).subspan(at, n), id));
        }
    }
    std::vector<std::filesystem::path> spoolFiles() const {
        std::vector<std::filesystem::path> files;
        if (!std::filesystem::exists(spool)) return files;
        for (const auto& entry : std::filesystem::directory_iterator(spool)) files.push_back(entry.path());
        return files;
    }

    test::TempDir dir;
    std::filesystem::path spool = dir / "spool";
    SimulatedAudioBackend backend;
    ManualClock clock;
    ManualClock netClock;
    test::TranscriptionServer server;
    std::shared_ptr<SimulatedDiarizationEngine> diarization = SimulatedDiarizationEngine::make();
    std::shared_ptr<SimulatedSpeechRecognitionService> speech = std::make_shared<SimulatedSpeechRecognitionService>();
    std::shared_ptr<SpeechLocaleReservations> reservations = std::make_shared<SpeechLocaleReservations>(speech);
    std::vector<std::shared_ptr<AppleSpeechTranscriber>> liveEngines;
    SessionRecorder recorder;
};

TEST_F(MeetingSessionManagerTest, StateMachineOperationByOperation) {
    enum class Setup { idle, recording, paused, stopped };
    enum class Op { start, pause, resume, stop };
    struct Case {
        Setup setup;
        Op op;
        Kind after;
        std::vector<Kind> seen;  // states the operation reported
        bool captureOn;
        bool throwsAlreadyStarted = false;
    };
    const std::vector<Case> cases{
        {Setup::idle, Op::start, Kind::recording, {Kind::preparing, Kind::recording}, true},
        {Setup::idle, Op::pause, Kind::idle, {}, false},
        {Setup::idle, Op::resume, Kind::idle, {}, false},
        {Setup::idle, Op::stop, Kind::idle, {Kind::stopping, Kind::idle}, false},
        {Setup::recording, Op::start, Kind::recording, {}, true, true},
        {Setup::recording, Op::pause, Kind::paused, {Kind::paused}, false},
        {Setup::recording, Op::resume, Kind::recording, {}, true},
        {Setup::recording, Op::stop, Kind::idle, {Kind::stopping, Kind::idle}, false},
        {Setup::paused, Op::start, Kind::paused, {}, false, true},
        {Setup::paused, Op::pause, Kind::paused, {}, false},
        {Setup::paused, Op::resume, Kind::recording, {Kind::recording}, true},
        {Setup::paused, Op::stop, Kind::idle, {Kind::stopping, Kind::idle}, false},
        {Setup::stopped, Op::start, Kind::idle, {}, false, true},
        {Setup::stopped, Op::pause, Kind::idle, {}, false},
        {Setup::stopped, Op::resume, Kind::idle, {}, false},
        {Setup::stopped, Op::stop, Kind::idle, {}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        SessionRecorder seen;
        auto manager = MeetingSessionManager::make(client(), kConfig, 10, environment(), diarization->factory());
        seen.attach(*manager);
        if (c.setup != Setup::idle) manager->start(std::nullopt, kAllAudio);
        if (c.setup == Setup::paused) manager->pause();
        if (c.setup == Setup::stopped) manager->stop();
        seen.clearStates();
        try {
            switch (c.op) {
            case Op::start: manager->start(std::nullopt, kAllAudio); break;
            case Op::pause: manager->pause(); break;
            case Op::resume: manager->resume(std::nullopt, kAllAudio); break;
            case Op::stop: manager->stop(); break;
            }
            EXPECT_FALSE(c.throwsAlreadyStarted);
        } catch (const SessionManagerError& e) {
            EXPECT_TRUE(c.throwsAlreadyStarted);
            EXPECT_EQ(e.kind(), SessionManagerError::Kind::alreadyStarted);
        }
        EXPECT_EQ(manager->state().kind, c.after);
        EXPECT_EQ(seen.kinds(), c.seen);
        EXPECT_EQ(captureOn(), c.captureOn);
        manager->stop();
    }
}

TEST_F(MeetingSessionManagerTest, StopOnAnIdleChunkedManager) {
    auto manager = chunked();
    const auto result = manager->stop();
    EXPECT_EQ(recorder.kinds(), (std::vector<Kind>{Kind::stopping, Kind::idle}));
    EXPECT_EQ(recorder.progress(), std::vector<int>{0});
    EXPECT_FALSE(result.sessionID.isNil());
    EXPECT_EQ(result.startedAt, clock.wallNow());
    EXPECT_EQ(result.endedAt, result.startedAt);
    EXPECT_TRUE(result.segments.empty());
    EXPECT_TRUE(diarization->creations().empty());
    EXPECT_TRUE(recorder.errors().empty());
    // A second stop returns the same result and reports nothing new.
    EXPECT_EQ(manager->stop(), result);
    EXPECT_EQ(recorder.states().size(), 2U);
}

TEST_F(MeetingSessionManagerTest, ElapsedTicksOnTheClockAndResumeCountsTheWholePause) {
    auto manager = chunked();
    const int sleepsBefore = clock.sleepCount();
    manager->start(std::nullopt, kAllAudio);
    // The ticker and the engine's idle worker are parked on the clock.
    clock.waitForSleepers(sleepsBefore + 2);
    clock.advance(1s);
    ASSERT_TRUE(recorder.waitFor([](const auto& r) { return r.states().size() >= 3; }));
    EXPECT_EQ(recorder.states()[2], recording(1.0));

    manager->pause();
    clock.advance(600s);  // a long pause: no tick while paused
    EXPECT_EQ(recorder.states().back().kind, Kind::paused);
    manager->resume(std::nullopt, kAllAudio);
    EXPECT_EQ(recorder.states().back(), recording(601.0));
    EXPECT_EQ(manager->state(), State::recording(601.0));
    manager->stop();
    EXPECT_EQ(recorder.states().back(), State::idle());
}

TEST_F(MeetingSessionManagerTest, SecondStartFailsAndLeavesTheRunningSessionAlone) {
    server.setReplies({TranscriptionReply::text("first words"), TranscriptionReply::text("second words")});
    auto manager = chunked(1.0);
    manager->start(std::nullopt, kAllAudio);
    deliver(Channel::microphone, test::tone(1.2, 0.2f));
    ASSERT_TRUE(recorder.waitForSegments(1));
    const auto files = spoolFiles();
    ASSERT_EQ(files.size(), 2U);

    EXPECT_THROW(manager->start(std::nullopt, kAllAudio), SessionManagerError);
    EXPECT_EQ(spoolFiles(), files);
    EXPECT_EQ(manager->state().kind, Kind::recording);
    EXPECT_TRUE(captureOn());
    // The engine still runs: the next chunk is transcribed.
    deliver(Channel::microphone, test::tone(1.2, 0.2f));
    ASSERT_TRUE(recorder.waitForSegments(2));

    const auto result = manager->stop();
    ASSERT_GE(result.segments.size(), 2U);  // and perhaps the rest as a final chunk
    EXPECT_EQ(result.segments[0].text, "first words");
    EXPECT_EQ(result.segments[1].text, "second words");
    EXPECT_EQ(*result.segments[0].speakerLabel, "You");
    EXPECT_TRUE(spoolFiles().empty());
    EXPECT_FALSE(captureOn());
}

TEST_F(MeetingSessionManagerTest, FailedStartsCleanUpAndReportTheirError) {
    struct Case {
        const char* name;
        bool streamingPipeline;
        std::function<void(MeetingSessionManagerTest&)> script;
        std::string description;
    };
    const std::vector<Case> cases{
        {"buffer", false,
         [](MeetingSessionManagerTest& t) {
             std::filesystem::create_directories(t.dir / "elsewhere");
             std::filesystem::create_directory_symlink(t.dir / "elsewhere", t.spool);
         },
         "Failed to write audio data: Could not create temp file for audio buffer"},
        {"live engine", true, [](MeetingSessionManagerTest& t) { t.speech->setInstalledLocales({}); },
         "Speech model for en_US is not downloaded."},
        {"capture", false, [](MeetingSessionManagerTest& t) { t.backend.failOpensOf("mic", "device busy"); },
         "device busy"},
        {"0 Hz microphone", false,
         [](MeetingSessionManagerTest& t) {
             t.backend.addSource({5, "dead", "Dead", false, AudioFormat{0, 1, SampleLayout::interleaved}});
             t.backend.setDefaultSource("dead");
         },
         "Microphone permission is required."},
        {"no source", false, [](MeetingSessionManagerTest& t) { t.backend.setDefaultSource(std::nullopt); },
         "Microphone permission is required."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedAudioBackend& b = backend;
        std::filesystem::remove_all(spool);
        c.script(*this);
        SessionRecorder seen;
        liveEngines.clear();
        std::shared_ptr<MeetingSessionManager> manager =
            c.streamingPipeline ? streaming() : chunked();
        seen.attach(*manager);
        try {
            manager->start(std::nullopt, kAllAudio);
            ADD_FAILURE() << "start succeeded";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.description), std::string::npos) << e.what();
            ASSERT_EQ(seen.states().size(), 2U);
            EXPECT_EQ(seen.states()[0], State::preparing());
            EXPECT_EQ(seen.states()[1], State::error(e.what()));
        }
        EXPECT_FALSE(captureOn());
        if (std::filesystem::is_directory(spool) && !std::filesystem::is_symlink(spool)) {
            EXPECT_TRUE(spoolFiles().empty());
        }
        if (c.streamingPipeline) {
            // Both engines were cancelled: a late start fails, nothing runs.
            for (const auto& engine : liveEngines) EXPECT_THROW(engine->finish(), std::exception);
        }
        EXPECT_EQ(server.requestCount(), 0);
        // Reset the scene for the next case.
        b.failOpensOf("mic", std::nullopt);
        b.setDefaultSource("mic");
        speech->setInstalledLocales({"en-US"});
        std::error_code ignored;
        std::filesystem::remove(spool, ignored);
    }
}

TEST_F(MeetingSessionManagerTest, StopTranscribesTheFinalChunkBeforeTheDrainEnds) {
    auto answer = std::make_shared<test::Gate>();
    server.setReplies({TranscriptionReply::text("the last words").heldAt(answer)});
    auto manager = chunked(10);
    manager->start(std::nullopt, kAllAudio);
    deliver(Channel::systemAudio, test::tone(2.0, 0.2f));
    auto stopped = std::async(std::launch::async, [&] { return manager->stop(); });
    // The final chunk is cut by the stop itself and waits for its answer inside the drain.
    server.waitForRequests(1);
    ASSERT_TRUE(recorder.waitForProgress(1));
    answer->open();
    const auto result = stopped.get();
    ASSERT_EQ(result.segments.size(), 1U);
    EXPECT_EQ(result.segments[0].text, "the last words");
    EXPECT_EQ(result.segments[0].channel, Channel::systemAudio);
    EXPECT_EQ(*result.segments[0].speakerLabel, "Remote");
    ASSERT_FALSE(recorder.progress().empty());
    EXPECT_EQ(recorder.progress().front(), 1);
    EXPECT_EQ(recorder.progress().back(), 0);
    EXPECT_EQ(recorder.segments().size(), 1U);
    EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(MeetingSessionManagerTest, FinishNowEndsTheDrainAtItsNextPoll) {
    auto provider = std::make_shared<HeldProvider>();
    auto manager = chunked(10, provider);
    manager->start(std::nullopt, kAllAudio);
    deliver(Channel::microphone, test::tone(2.0, 0.2f));
    auto stopped = std::async(std::launch::async, [&] { return manager->stop(); });
    provider->waitForCalls(1);
    ASSERT_TRUE(recorder.waitForProgress(1));
    EXPECT_EQ(recorder.progress().front(), 1);
    manager->finishNow();
    const auto result = stopped.get();  // no clock move and no answer needed
    EXPECT_TRUE(result.segments.empty());
    EXPECT_EQ(recorder.states().back(), State::idle());
}

TEST_F(MeetingSessionManagerTest, OneLiveEngineFailingToFinishKeepsBothEnginesSegments) {
    auto manager = streaming();
    manager->start(std::nullopt, kAllAudio);
    auto mic = speech->waitForAnalyzer(0);
    auto system = speech->waitForAnalyzer(1);
    system->setFinalizeFailure(std::make_exception_ptr(std::runtime_error("finalize failed")));
    mic->emit({"hello from here", 0.5, 1.5, true});
    system->emit({"hello from there", 0.2, 1.0, true});
    ASSERT_TRUE(recorder.waitForSegments(2));
    mic->setFinalResults({{"and goodbye", 3.0, 4.0, true}});

    const auto result = manager->stop();
    EXPECT_EQ(recorder.errors(), std::vector<std::string>{"finalize failed"});
    ASSERT_EQ(result.segments.size(), 3U);
    EXPECT_EQ(result.segments[0].text, "hello from there");
    EXPECT_EQ(*result.segments[0].speakerLabel, "Remote");
    EXPECT_EQ(result.segments[1].text, "hello from here");
    EXPECT_EQ(*result.segments[1].speakerLabel, "You");
    EXPECT_EQ(result.segments[2].text, "and goodbye");
}

TEST_F(MeetingSessionManagerTest, EqualStartsKeepMicrophoneBeforeSystemAudio) {
    auto manager = streaming();
    manager->start(std::nullopt, kAllAudio);
    auto mic = speech->waitForAnalyzer(0);
    auto system = speech->waitForAnalyzer(1);
    // System audio is reported first, yet the microphone's segment comes first.
    system->emit({"remote", 1.0, 2.0, true});
    ASSERT_TRUE(recorder.waitForSegments(1));
    mic->emit({"local", 1.0, 2.0, true});
    ASSERT_TRUE(recorder.waitForSegments(2));
    const auto result = manager->stop();
    ASSERT_EQ(result.segments.size(), 2U);
    EXPECT_EQ(result.segments[0].text, "local");
    EXPECT_EQ(result.segments[1].text, "remote");
}

TEST_F(MeetingSessionManagerTest, DiarizationThatCannotStartGivesOneErrorAndTheDefaultLabels) {
    diarization->setCreateFailure(std::make_exception_ptr(std::runtime_error("no diarization models")));
    server.setReplies({TranscriptionReply::text("mine"), TranscriptionReply::text("theirs")});
    auto manager = chunked(10);
    manager->start(std::nullopt, kAllAudio);
    deliver(Channel::microphone, test::tone(2.0, 0.2f));
    deliver(Channel::systemAudio, test::tone(2.0, 0.2f));
    const auto result = manager->stop();
    EXPECT_EQ(recorder.errors(),
              std::vector<std::string>{"The meeting was saved without speaker labels: no diarization models"});
    ASSERT_EQ(result.segments.size(), 2U);
    for (const auto& segment : result.segments)
        EXPECT_EQ(*segment.speakerLabel, segment.channel == Channel::microphone ? "You" : "Remote");
}

TEST_F(MeetingSessionManagerTest, DiarizationLabelsSpeakersOfTheSpooledRecording) {
    diarization->setScript({DiarizationResult{2, {{0, 1, {0}}, {1, 2, {1}}}}, DiarizationResult{}});
    server.setReplies({TranscriptionReply::text("one"), TranscriptionReply::text("two")});
    auto manager = chunked(1.0);
    manager->start(std::nullopt, kAllAudio);
    deliver(Channel::microphone, test::tone(2.0, 0.2f));
    const auto result = manager->stop();
    ASSERT_EQ(result.segments.size(), 2U);
    EXPECT_EQ(*result.segments[0].speakerLabel, "Speaker 1");
    EXPECT_EQ(*result.segments[1].speakerLabel, "Speaker 2");
    // The engine heard the whole microphone recording, and its models were let go.
    ASSERT_FALSE(diarization->diarizeCalls().empty());
    EXPECT_EQ(diarization->diarizeCalls()[0].samples.size(), test::samples(2.0));
    EXPECT_FALSE(diarization->modelsLoaded());
}

TEST_F(MeetingSessionManagerTest, PauseWhilePreparingOrStoppingDoesNothing) {
    // Preparing: the live engine's start is held.
    {
        speech->setAnalyzerSetup([](SimulatedSpeechAnalyzer& analyzer) { analyzer.holdStart(); });
        auto manager = streaming();
        auto started = std::async(std::launch::async, [&] { manager->start(std::nullopt, kAllAudio); });
        auto analyzer = speech->waitForAnalyzer(0);
        ASSERT_TRUE(analyzer->waitUntilStarting());
        EXPECT_EQ(manager->state(), State::preparing());
        manager->pause();
        EXPECT_EQ(manager->state(), State::preparing());
        analyzer->releaseStart();
        speech->waitForAnalyzer(1)->releaseStart();
        started.get();
        EXPECT_EQ(manager->state().kind, Kind::recording);
        manager->stop();
        speech->setAnalyzerSetup(nullptr);
    }
    // Stopping: the drain waits for a held request.
    {
        recorder.clearStates();
        auto provider = std::make_shared<HeldProvider>();
        auto manager = chunked(10, provider);
        manager->start(std::nullopt, kAllAudio);
        deliver(Channel::microphone, test::tone(2.0, 0.2f));
        auto stopped = std::async(std::launch::async, [&] { return manager->stop(); });
        provider->waitForCalls(1);
        EXPECT_EQ(manager->state(), State::stopping());
        manager->pause();
        manager->resume(std::nullopt, kAllAudio);
        EXPECT_EQ(manager->state(), State::stopping());
        EXPECT_FALSE(captureOn());
        provider->release();
        EXPECT_EQ(stopped.get().segments.size(), 1U);
        EXPECT_EQ(manager->state(), State::idle());
    }
}

TEST_F(MeetingSessionManagerTest, ALostChannelIsReportedAndTheMeetingGoesOn) {
    auto manager = chunked();
    manager->start(std::nullopt, kAllAudio);
    ASSERT_TRUE(backend.raise({CaptureStreamEvent::failed, "server went away"}, openStream("mic")));
    ASSERT_TRUE(recorder.waitForErrors(1));
    EXPECT_NE(recorder.errors()[0].find("server went away"), std::string::npos);
    EXPECT_EQ(manager->state().kind, Kind::recording);
    manager->stop();
}

// The sound server goes away in the middle of a meeting and comes back: capture closes and
// the meeting says it waits, without an error; when the server is back, capture opens again
// at once on the same microphone by name (its number changed, and it is no longer the
// default). The gap is not recorded: the audio after it starts where the audio before ended.
TEST_F(MeetingSessionManagerTest, ASoundServerThatComesBackIsWaitedForAndCaptureReopened) {
    server.setReplies({TranscriptionReply::text("first before"), TranscriptionReply::text("second before"),
                       TranscriptionReply::text("after the loss")});
    auto manager = chunked(1.0);
    manager->start(std::nullopt, kAllAudio);
    deliver(Channel::microphone, test::tone(2.0, 0.2f));

    backend.stopServer();
    ASSERT_TRUE(recorder.waitForAudioLost({true}));
    EXPECT_TRUE(manager->isAudioLost());
    EXPECT_FALSE(captureOn());
    EXPECT_EQ(manager->state().kind, Kind::recording);

    backend.removeSource("mic");
    backend.addSource({8, "usb", "USB headset", false, kMono16k});
    backend.addSource({7, "mic", "Microphone", false, kMono16k});
    backend.setDefaultSource("usb");
    const std::size_t opensBefore = backend.openCount();
    backend.startServer();
    ASSERT_TRUE(recorder.waitForAudioLost({true, false}));
    EXPECT_FALSE(manager->isAudioLost());
    EXPECT_EQ(backend.openCount(), opensBefore + 2);  // both channels, once each
    EXPECT_TRUE(openStream("mic"));
    EXPECT_TRUE(openStream("speakers.monitor"));
    EXPECT_FALSE(openStream("usb"));
    deliver(Channel::microphone, test::tone(1.0, 0.2f));

    const auto result = manager->stop();
    EXPECT_TRUE(recorder.errors().empty()) << recorder.errors().front();
    ASSERT_EQ(result.segments.size(), 3U);
    EXPECT_EQ(result.segments[0].text, "first before");
    EXPECT_EQ(result.segments[2].text, "after the loss");
    // The audio after the gap follows the audio before it, second for second: the whole
    // recording is the three seconds spoken, and the last one starts two seconds in.
    EXPECT_EQ(diarization->diarizeCalls().at(0).samples.size(), test::samples(3.0));
    EXPECT_NEAR(result.segments[2].startOffset, 2.0, 0.3);
    EXPECT_LT(result.segments[2].startOffset, result.segments[2].endOffset);
}

// A microphone that does not come back with the server: capture reopens on the default input.
TEST_F(MeetingSessionManagerTest, AMicrophoneThatDoesNotComeBackIsReplacedByTheDefault) {
    auto manager = chunked(10);
    manager->start(std::nullopt, kAllAudio);
    backend.stopServer();
    ASSERT_TRUE(recorder.waitForAudioLost({true}));
    backend.removeSource("mic");
    backend.addSource({8, "usb", "USB headset", false, kMono16k});
    backend.setDefaultSource("usb");
    backend.startServer();
    ASSERT_TRUE(recorder.waitForAudioLost({true, false}));
    EXPECT_TRUE(openStream("usb"));
    EXPECT_TRUE(openStream("speakers.monitor"));
    manager->stop();
    EXPECT_TRUE(recorder.errors().empty());
}

// Thirty seconds on the clock without a server: the owner is told to end the meeting, and
// the stop keeps what was recorded before the loss.
TEST_F(MeetingSessionManagerTest, ThirtySecondsWithoutASoundServerAskToEndTheMeeting) {
    server.setReplies({TranscriptionReply::text("kept")});
    auto manager = chunked(10);
    manager->start(std::nullopt, kAllAudio);
    deliver(Channel::microphone, test::tone(2.0, 0.2f));
    backend.stopServer();
    ASSERT_TRUE(recorder.waitForAudioLost({true}));
    EXPECT_EQ(recorder.gaveUpCount(), 0);
    clock.advance(CaptureRecovery::kGiveUpAfter);
    ASSERT_TRUE(recorder.waitFor([](const test::SessionRecorder& r) { return r.gaveUpCount() == 1; }));

    const auto result = manager->stop();
    EXPECT_EQ(recorder.audioLost(), (std::vector<bool>{true, false}));  // the stop ends the wait
    ASSERT_EQ(result.segments.size(), 1U);
    EXPECT_EQ(result.segments[0].text, "kept");
    EXPECT_EQ(recorder.gaveUpCount(), 1);
}

// A pause while the server is away ends the wait: nothing reopens behind the user's back.
TEST_F(MeetingSessionManagerTest, APauseWhileTheServerIsAwayEndsTheWait) {
    auto manager = chunked(10);
    manager->start(std::nullopt, kAllAudio);
    backend.stopServer();
    ASSERT_TRUE(recorder.waitForAudioLost({true}));
    manager->pause();
    EXPECT_EQ(manager->state().kind, Kind::paused);
    EXPECT_EQ(recorder.audioLost(), (std::vector<bool>{true, false}));
    const std::size_t opens = backend.openCount();
    backend.startServer();
    manager->resume(std::nullopt, kAllAudio);
    EXPECT_EQ(manager->state().kind, Kind::recording);
    EXPECT_EQ(backend.openCount(), opens + 2);
    manager->stop();
}

// Starting with no sound server names the server as the cause.
TEST_F(MeetingSessionManagerTest, AStartWithoutASoundServerSaysSo) {
    backend.stopServer();
    auto manager = chunked(10);
    EXPECT_THROW(manager->start(std::nullopt, kAllAudio), SystemAudioCapture::CaptureError);
    ASSERT_FALSE(recorder.states().empty());
    EXPECT_EQ(recorder.states().back(), State::error("No sound server is running or reachable."));
}

TEST_F(MeetingSessionManagerTest, SpoolFilesArePrivateAndInTheCacheFolder) {
    test::ScopedEnvironment cache("XDG_CACHE_HOME", (dir / "cache").string());
    auto manager = MeetingSessionManager::make(client(), kConfig, 10, SessionEnvironment{backend, clock},
                                               diarization->factory());
    manager->start(std::nullopt, kAllAudio);
    const auto folder = dir / "cache" / "velory" / "spool";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++files;
        EXPECT_EQ(entry.status().permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    EXPECT_EQ(files, 2);
    manager->stop();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(MeetingSessionManagerTest, ReleasingARecordingManagerStopsEverythingAndCallsNothingAfterwards) {
    auto manager = chunked(1.0);
    manager->start(std::nullopt, kAllAudio);
    std::atomic<bool> pumping{true};
    const auto micId = *openStream("mic");
    const auto systemId = *openStream("speakers.monitor");
    std::thread pump([&] {
        const auto piece = test::tone(4096.0 / 16000.0, 0.2f);
        while (pumping) {
            if (!backend.deliver(piece, micId)) break;
            backend.deliver(piece, systemId);
        }
    });
    ASSERT_TRUE(recorder.waitFor([](const auto& r) { return r.levelCount() > 50; }));
    manager.reset();
    recorder.seal();
    EXPECT_FALSE(captureOn());
    EXPECT_TRUE(spoolFiles().empty());
    pumping = false;
    pump.join();
    EXPECT_EQ(recorder.lateCalls(), 0);
}

}  // namespace
}  // namespace velory
