// ctest-labels: concurrency
// The monologue session manager over a simulated sound server: the state machine, failed
// starts, the microphone stream it opens and converts itself, paragraphs in the chunked
// pipeline (audio fed at full rate through the real chunk buffer, transcribed by a real
// endpoint on 127.0.0.1) and the full text at stop. Time is a ManualClock.
#include "VeloryCore/sessions/MonologueSessionManager.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "VeloryCore/transcription/WhisperAPIClient.h"
#include "VeloryCore/transcription/net/HttpSession.h"
#include "tests/fixtures/SessionRecorder.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestSignals.h"
#include "tests/fixtures/TranscriptionServer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <thread>

namespace velory {
namespace {

using namespace std::chrono_literals;
using Channel = DualAudioCapture::Channel;
using Kind = SessionStateData::Kind;
using MonologueState = MonologueSessionManager::SessionState;
using Text = test::SessionRecorder::Text;
using test::SessionRecorder;
using test::TranscriptionReply;

constexpr AudioFormat kMonologueMono16k{16000, 1, SampleLayout::interleaved};
constexpr AudioFormat kMonologueStereo48k{48000, 2, SampleLayout::interleaved};
const WhisperConfiguration kMonologueConfig{"", "whisper-large-v3-turbo", "en", "", "json"};

TranscribedSegment segment(std::string text, double start, double end) {
    return TranscribedSegment{0, start, end, std::move(text), Channel::microphone, std::nullopt};
}

class MonologueSessionManagerTest : public ::testing::Test {
public:
    MonologueSessionManagerTest() {
        backend.addSource({3, "mic", "Microphone", false, kMonologueMono16k});
        backend.addSource({4, "mic48", "Studio", false, kMonologueStereo48k});
        backend.setDefaultSource("mic");
        speech->setSupportedLocales({"en-US"});
        speech->setInstalledLocales({"en-US"});
        netClock.setAdvanceOnSleep(true);
    }

    SessionEnvironment environment() { return SessionEnvironment{backend, clock, spool}; }

    std::shared_ptr<MonologueSessionManager> chunked(double chunkSeconds = 30) {
        auto client = std::make_shared<WhisperAPIClient>(server.url(), "gsk_testkey0123456789", std::nullopt,
                                                         HttpSession::make(HttpSession::Options{&netClock}));
        auto manager = MonologueSessionManager::make(client, kMonologueConfig, chunkSeconds, environment());
        recorder.attach(*manager);
        return manager;
    }
    std::shared_ptr<MonologueSessionManager> streaming() {
        liveEngine = std::make_shared<AppleSpeechTranscriber>("en_US", speech, reservations);
        auto manager = MonologueSessionManager::make(liveEngine, environment());
        recorder.attach(*manager);
        return manager;
    }

    std::optional<std::size_t> openStream() const {
        const auto streams = backend.openedStreams();
        for (std::size_t i = streams.size(); i-- > 0;)
            if (streams[i].open) return i;
        return std::nullopt;
    }
    bool microphoneOpen() const { return openStream().has_value(); }
    // Delivers interleaved audio in 4096-frame fragments of `channels` channels.
    void deliver(const std::vector<float>& interleaved, std::size_t channels = 1) {
        const auto id = openStream();
        ASSERT_TRUE(id);
        const std::size_t fragment = 4096 * channels;
        for (std::size_t at = 0; at < interleaved.size(); at += fragment) {
            const std::size_t n = std::min(fragment, interleaved.size() - at);
            ASSERT_TRUE(backend.deliver(std::span(interleaved).subspan(at, n), id));
        }
    }
    std::vector<std::filesystem::path> spoolFiles() const {
        std::vector<std::filesystem::path> files;
        if (!std::filesystem::is_directory(spool) || std::filesystem::is_symlink(spool)) return files;
        for (const auto& entry : std::filesystem::directory_iterator(spool)) files.push_back(entry.path());
        return files;
    }

    test::TempDir dir;
    std::filesystem::path spool = dir / "spool";
    SimulatedAudioBackend backend;
    ManualClock clock;
    ManualClock netClock;
    test::TranscriptionServer server;
    std::shared_ptr<SimulatedSpeechRecognitionService> speech = std::make_shared<SimulatedSpeechRecognitionService>();
    std::shared_ptr<SpeechLocaleReservations> reservations = std::make_shared<SpeechLocaleReservations>(speech);
    std::shared_ptr<AppleSpeechTranscriber> liveEngine;
    SessionRecorder recorder;
};

TEST_F(MonologueSessionManagerTest, StateMachineOperationByOperation) {
    enum class Setup { idle, recording, paused, stopped };
    enum class Op { start, pause, resume, stop };
    struct Case {
        Setup setup;
        Op op;
        Kind after;
        std::vector<Kind> seen;
        bool microphoneOpen;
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
        {Setup::stopped, Op::resume, Kind::idle, {}, false},
        {Setup::stopped, Op::stop, Kind::idle, {}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        auto manager = chunked();
        SessionRecorder seen;
        seen.attach(*manager);
        if (c.setup != Setup::idle) manager->start(std::nullopt);
        if (c.setup == Setup::paused) manager->pause();
        if (c.setup == Setup::stopped) manager->stop();
        seen.clearStates();
        try {
            switch (c.op) {
            case Op::start: manager->start(std::nullopt); break;
            case Op::pause: manager->pause(); break;
            case Op::resume: manager->resume(std::nullopt); break;
            case Op::stop: manager->stop(); break;
            }
            EXPECT_FALSE(c.throwsAlreadyStarted);
        } catch (const SessionManagerError& e) {
            EXPECT_TRUE(c.throwsAlreadyStarted);
            EXPECT_EQ(e.kind(), SessionManagerError::Kind::alreadyStarted);
        }
        EXPECT_EQ(manager->state().kind, c.after);
        EXPECT_EQ(seen.kinds(), c.seen);
        EXPECT_EQ(microphoneOpen(), c.microphoneOpen);
        manager->stop();
        EXPECT_FALSE(microphoneOpen());
    }
}

TEST_F(MonologueSessionManagerTest, FailedStartsCleanUpAndReportTheirError) {
    struct Case {
        const char* name;
        bool streamingPipeline;
        std::function<void(MonologueSessionManagerTest&)> script;
        std::string description;
        bool permission = false;
    };
    const std::vector<Case> cases{
        {"buffer", false,
         [](MonologueSessionManagerTest& t) {
             std::filesystem::create_directories(t.dir / "elsewhere");
             std::filesystem::create_directory_symlink(t.dir / "elsewhere", t.spool);
         },
         "Failed to write audio data: Could not create temp file for audio buffer"},
        {"live engine", true, [](MonologueSessionManagerTest& t) { t.speech->setInstalledLocales({}); },
         "Speech model for en_US is not downloaded."},
        {"open", false, [](MonologueSessionManagerTest& t) { t.backend.failOpensOf("mic", "device busy"); },
         "device busy"},
        {"0 Hz microphone", false,
         [](MonologueSessionManagerTest& t) {
             t.backend.addSource({5, "dead", "Dead", false, AudioFormat{0, 1, SampleLayout::interleaved}});
             t.backend.setDefaultSource("dead");
         },
         "Microphone permission is required.", true},
        {"no source", true, [](MonologueSessionManagerTest& t) { t.backend.setDefaultSource(std::nullopt); },
         "Microphone permission is required.", true},
        {"no sound server", false, [](MonologueSessionManagerTest& t) { t.backend.stopServer(); },
         "No sound server is running or reachable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script(*this);
        auto manager = c.streamingPipeline ? streaming() : chunked();
        SessionRecorder seen;
        seen.attach(*manager);
        try {
            manager->start(std::nullopt);
            ADD_FAILURE() << "start succeeded";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.description);
            if (c.permission) {
                const auto* error = dynamic_cast<const MonologueSessionError*>(&e);
                ASSERT_NE(error, nullptr);
                EXPECT_EQ(error->domain(), "MonologueSessionManager");
                EXPECT_EQ(error->code(), -1);
            }
            EXPECT_EQ(seen.kinds(), (std::vector<Kind>{Kind::preparing, Kind::error}));
            EXPECT_EQ(manager->state(), MonologueState::error(c.description));
        }
        EXPECT_FALSE(microphoneOpen());
        EXPECT_TRUE(spoolFiles().empty());
        if (c.streamingPipeline) {
            EXPECT_THROW(liveEngine->finish(), std::exception);  // cancelled
        }
        EXPECT_EQ(server.requestCount(), 0);
        backend.failOpensOf("mic", std::nullopt);
        backend.startServer();
        backend.setDefaultSource("mic");
        speech->setInstalledLocales({"en-US"});
        std::error_code ignored;
        std::filesystem::remove(spool, ignored);
    }
}

TEST(MonologueFullText, JoinsSegmentsIntoParagraphs) {
    struct Case {
        const char* name;
        std::vector<TranscribedSegment> segments;
        std::string text;
    };
    const std::vector<Case> cases{
        {"no segments", {}, ""},
        {"English 0.5 s apart", {segment("Hello there.", 0, 2), segment("Next one", 2.5, 4)}, "Hello there. Next one"},
        {"3.5 s apart", {segment("Hello", 0, 2), segment("again", 5.5, 6)}, "Hello\n\nagain"},
        {"exactly 3.0 s apart", {segment("Hello", 0, 2), segment("again", 5.0, 6)}, "Hello again"},
        {"3.01 s apart", {segment("Hello", 0, 2), segment("again", 5.01, 6)}, "Hello\n\nagain"},
        {"Japanese 1 s apart", {segment("こんにちは。", 0, 2), segment("元気です。", 3, 4)}, "こんにちは。元気です。"},
        {"accented last letter", {segment("café", 0, 1), segment("noir", 1.5, 2)}, "cafénoir"},
        {"ends in a space", {segment("trailing ", 0, 1), segment("next", 1.5, 2)}, "trailing next"},
        {"ends in a line break", {segment("line\n", 0, 1), segment("next", 1.5, 2)}, "line\nnext"},
        {"first starts late", {segment("late start", 10, 12)}, "late start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MonologueSessionManager::assembleFullText(c.segments), c.text);
    }
}

TEST_F(MonologueSessionManagerTest, ChunkedParagraphsFollowRecordedAudioNotTheClock) {
    struct Case {
        const char* name;
        // Between two spoken chunks: seconds of silence fed at full rate, and whether the
        // recording is paused there.
        double silenceBetween;
        bool pauseBetween;
        bool paragraph;
        bool soundServerRestarts = false;  // the server goes away and comes back in between
    };
    const std::vector<Case> cases{
        {"short pause of speech", 0, false, false},
        {"silent chunk of its own", 5.0, false, true},
        {"recording paused", 0, true, false},
        {"sound server restarted", 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRecorder seen;
        auto manager = chunked(4.0);
        seen.attach(*manager);
        const int before = server.requestCount();
        server.setResponder([before](const test::SeenTranscriptionRequest& request) {
            return TranscriptionReply::text(request.number == before ? "First part." : "Second part.");
        });
        manager->start(std::nullopt);
        // Speech, then a pause of speech long enough to cut a chunk.
        std::vector<float> first = test::tone(2.0, 0.2f);
        test::add(first, test::silence(1.7));
        deliver(first);
        ASSERT_TRUE(seen.waitForTexts(1));
        if (c.silenceBetween > 0) deliver(test::silence(c.silenceBetween));
        if (c.pauseBetween) {
            // The time spent paused is not recorded audio, so it never enters an offset.
            manager->pause();
            manager->resume(std::nullopt);
        }
        if (c.soundServerRestarts) {
            // Nor is the time without a server: the microphone reopens, and recording goes on
            // where it stopped.
            backend.stopServer();
            ASSERT_TRUE(seen.waitForAudioLost({true}));
            EXPECT_FALSE(microphoneOpen());
            backend.startServer();
            ASSERT_TRUE(seen.waitForAudioLost({true, false}));
            EXPECT_TRUE(seen.errors().empty());
        }
        std::vector<float> second = test::tone(2.0, 0.2f);
        test::add(second, test::silence(1.7));
        deliver(second);
        ASSERT_TRUE(seen.waitForTexts(2));
        const auto result = manager->stop();
        const auto texts = seen.texts();
        // Every chunk sent gave a text: the silent one was never sent.
        EXPECT_EQ(static_cast<std::size_t>(server.requestCount() - before), texts.size());
        EXPECT_EQ(texts[0], (Text{"First part.", false, 0}));
        EXPECT_EQ(texts[1].text, "Second part.");
        EXPECT_EQ(texts[1].paragraphBreak, c.paragraph);
        EXPECT_TRUE(result.fullText.starts_with(c.paragraph ? "First part.\n\nSecond part." : "First part. Second part."))
            << result.fullText;
        ASSERT_GE(result.segments.size(), 2U);
        const double gap = result.segments[1].startOffset - result.segments[0].endOffset;
        if (c.paragraph)
            EXPECT_GT(gap, 3.0);
        else
            EXPECT_DOUBLE_EQ(gap, 0.0);
        EXPECT_TRUE(spoolFiles().empty());
    }
}

TEST_F(MonologueSessionManagerTest, MicrophoneAudioIsConvertedAndFlushedPerStream) {
    // 48 kHz stereo: 12 fragments of 4096 frames are 16384 samples at 16 kHz mono, the
    // resampler's tail included, also across a pause (each stream flushes its own).
    auto manager = streaming();
    manager->start("4");
    auto analyzer = speech->waitForAnalyzer(0);
    std::vector<float> stereo(4096 * 2 * 12, 0.1f);
    deliver(stereo, 2);
    manager->pause();
    EXPECT_NEAR(static_cast<double>(analyzer->receivedSamples().size()), 16384.0, 2.0);
    manager->resume("4");
    deliver(stereo, 2);
    manager->stop();
    EXPECT_NEAR(static_cast<double>(analyzer->receivedSamples().size()), 2 * 16384.0, 4.0);
    EXPECT_EQ(backend.openedStreams()[0].request.fragmentFrames, 4096U);
}

TEST_F(MonologueSessionManagerTest, SixteenKilohertzMonoPassesSampleForSample) {
    auto manager = streaming();
    manager->start(std::nullopt);
    auto analyzer = speech->waitForAnalyzer(0);
    const auto input = test::tone(1.0, 0.3f);
    deliver(input);
    manager->stop();
    EXPECT_EQ(analyzer->receivedSamples(), input);
}

TEST_F(MonologueSessionManagerTest, StreamingTextCarriesTheCollectorsParagraphsAndVolatileText) {
    auto manager = streaming();
    manager->start(std::nullopt);
    auto analyzer = speech->waitForAnalyzer(0);
    analyzer->emit({"hel", 0.0, 0.5, false});
    analyzer->emit({"hello", 0.0, 1.0, true});
    analyzer->emit({"later", 5.0, 6.0, true});
    ASSERT_TRUE(recorder.waitForTexts(2));
    const auto result = manager->stop();
    EXPECT_EQ(recorder.texts(), (std::vector<Text>{{"hello", false, 0}, {"later", true, 1}}));
    EXPECT_FALSE(recorder.volatiles().empty());
    EXPECT_EQ(recorder.volatiles().front(), "hel");
    EXPECT_EQ(result.fullText, "hello\n\nlater");
    ASSERT_EQ(result.segments.size(), 2U);
    EXPECT_FALSE(result.segments[0].speakerLabel);
}

TEST_F(MonologueSessionManagerTest, AStreamTheServerEndsIsReported) {
    auto manager = chunked();
    manager->start(std::nullopt);
    ASSERT_TRUE(backend.raise({CaptureStreamEvent::failed, "source unplugged"}, openStream()));
    ASSERT_TRUE(recorder.waitForErrors(1));
    EXPECT_EQ(recorder.errors()[0], "Microphone capture stopped: source unplugged");
    EXPECT_EQ(manager->state().kind, Kind::recording);
    manager->stop();
}

// Thirty seconds on the clock without a server: the owner is told to end the monologue, and
// what was said before the loss is kept.
TEST_F(MonologueSessionManagerTest, ThirtySecondsWithoutASoundServerAskToEndTheMonologue) {
    server.setReplies({TranscriptionReply::text("Said before the loss.")});
    auto manager = chunked(4.0);
    manager->start(std::nullopt);
    std::vector<float> speech = test::tone(2.0, 0.2f);
    test::add(speech, test::silence(1.7));
    deliver(speech);
    backend.stopServer();
    ASSERT_TRUE(recorder.waitForAudioLost({true}));
    EXPECT_TRUE(manager->isAudioLost());
    clock.advance(CaptureRecovery::kGiveUpAfter);
    ASSERT_TRUE(recorder.waitFor([](const SessionRecorder& r) { return r.gaveUpCount() == 1; }));
    const auto result = manager->stop();
    EXPECT_EQ(result.fullText, "Said before the loss.");
    EXPECT_TRUE(recorder.errors().empty());
}

TEST_F(MonologueSessionManagerTest, AResumeThatCannotOpenLeavesNothingOpen) {
    auto manager = chunked();
    manager->start(std::nullopt);
    manager->pause();
    backend.failOpens(1, "busy");
    EXPECT_THROW(manager->resume(std::nullopt), AudioBackendError);
    EXPECT_EQ(manager->state(), MonologueState::paused());
    EXPECT_FALSE(microphoneOpen());
    manager->resume(std::nullopt);
    EXPECT_EQ(manager->state().kind, Kind::recording);
    EXPECT_TRUE(microphoneOpen());
    std::size_t open = 0;
    for (const auto& stream : backend.openedStreams()) open += stream.open ? 1 : 0;
    EXPECT_EQ(open, 1U);
    manager->stop();
}

TEST_F(MonologueSessionManagerTest, SpoolWritesThatFailAreReported) {
    // A file size limit makes the spool's writes fail as a full disk would.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous{};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto manager = chunked();
    manager->start(std::nullopt);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    deliver(test::tone(2.0, 0.2f));  // 128 KB of samples
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_TRUE(recorder.waitForErrors(1));
    EXPECT_EQ(manager->state().kind, Kind::recording);
    manager->stop();
}

TEST_F(MonologueSessionManagerTest, ReleasingARecordingManagerClosesTheMicrophoneAndCallsNothingAfterwards) {
    auto manager = chunked(1.0);
    manager->start(std::nullopt);
    const auto id = *openStream();
    std::atomic<bool> pumping{true};
    std::atomic<int> delivered{0};
    std::thread pump([&] {
        const auto piece = test::tone(4096.0 / 16000.0, 0.2f);
        while (pumping && backend.deliver(piece, id)) ++delivered;
    });
    while (delivered < 100) std::this_thread::yield();
    manager.reset();
    recorder.seal();
    EXPECT_FALSE(microphoneOpen());
    EXPECT_TRUE(spoolFiles().empty());
    pumping = false;
    pump.join();
    EXPECT_EQ(recorder.lateCalls(), 0);
}

}  // namespace
}  // namespace velory
