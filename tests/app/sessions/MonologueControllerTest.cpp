// The monologue window's controller over real parts: session managers on the simulated sound
// server and live recognition, the ManualClock, a real SQLite transcript store under the
// test's XDG_DATA_HOME, the simulated translation engine, and a loopback chat endpoint for
// correction. Manager callbacks are also fired straight from the test thread, as a manager's
// own threads would.
#include "velory/sessions/MonologueController.h"

#include "velory/app/AppState.h"
#include "velory/sessions/LiveEnginePicker.h"
#include "velory/translation/LiveTranslationService.h"
#include "velory/translation/TranslationSessionBridge.h"

#include "VeloryCore/platform/simulated/SimulatedSpeechAnalyzer.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/platform/simulated/SimulatedTranslationBackend.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "tests/app/AppStateTesting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/ChatCompletionServer.h"

#include <QCoreApplication>
#include <QFile>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using namespace std::chrono_literals;
using Channel = DualAudioCapture::Channel;
using Kind = SessionStateData::Kind;
using State = MonologueSessionManager::SessionState;
using test::processEventsUntil;

// The format of the rig's simulated microphone: 16000 samples a second, one channel.
constexpr AudioFormat kMono16k{16000, 1, SampleLayout::interleaved};

// Groq's chat endpoint for the whole program (read once per process).
class ChatServer final : public ::testing::Environment {
public:
    // GoogleTest runs this before the first test. That matters because the address is read once
    // per process: set from inside a test, it could come after the reading and be ignored.
    void SetUp() override {
        server_ = std::make_unique<velory::test::ChatCompletionServer>("/openai/v1/chat/completions");
        // The server's URL ends with the path it was given, so cutting that many characters off
        // the end leaves the base address. The literal here must stay the same as the one passed
        // to the constructor, or the cut falls in the wrong place.
        const std::string url = server_->url();
        ::setenv("VELORY_GROQ_BASE_URL", url.substr(0, url.size() - std::string("/openai/v1/chat/completions").size()).c_str(), 1);
    }
    // Ends the server while the program is still running normally, instead of leaving it to the
    // destruction of static objects after main.
    void TearDown() override { server_.reset(); }
    // Valid between SetUp and TearDown, which covers the body of each test. Outside that span it
    // would dereference an empty pointer.
    static velory::test::ChatCompletionServer& server() { return *server_; }

private:
    static inline std::unique_ptr<velory::test::ChatCompletionServer> server_;
};
// Registered while static objects are initialised, so it is known before the tests run. GoogleTest
// takes ownership of the environment, which is why nothing deletes it; the variable exists just to
// have an initialiser to run.
const auto* const kChatServer = ::testing::AddGlobalTestEnvironment(new ChatServer);

// One monologue window's controller with everything it reaches.
class MonologueRig {
public:
    // The sound source, the services and the permission are put in place before app.start(), which
    // hands back the AppState. The controller needs that state, so it is made last. A test that
    // wants other settings changes them on the finished rig, before it starts a session.
    explicit MonologueRig(bool withTranslation = false) {
        app.audio().addSource({3, "mic", "Microphone", false, kMono16k});
        app.audio().setDefaultSource("mic");
        speech->setSupportedLocales({"en-US", "ja-JP"});
        speech->setInstalledLocales({"en-US", "ja-JP"});
        app.services.speechRecognition = appSpeech;
        app.services.translation = translationBackend;
        translationBackend->setAvailable(withTranslation);
        microphone->authorization = MicrophoneAuthorization::authorized;
        state = &app.start();
        makeController();
    }
    // The bridge holds a reference to the translation service it got from the controller, so it
    // goes first. Then queued events get a chance to run and the pool is waited for, so that
    // background work has ended before the members it may use are destroyed.
    ~MonologueRig() {
        bridge.reset();
        controller.reset();
        processEventsUntil([] { return true; });
        app.services.pool->waitForDone();
    }

    // Replaces the controller's ways to the outside with ones the test controls: the manager
    // factory, the provider, the microphone permission, the file dialog and the time. The lambdas
    // capture this, so the rig has to outlive the controller and must not move.
    void makeController() {
        MonologueController::Ports ports;
        ports.makeManager = [this](const MonologueManagerRequest& request) {
            // Kept because the manager built below ignores the request; a test reads the chosen
            // engine, chunk length and provider from here.
            requests.push_back(request);
            // Every session runs the live pipeline over simulated recognition, so the test
            // decides each segment; the request says which pipeline the window asked for.
            auto manager = MonologueSessionManager::make(
                std::make_shared<AppleSpeechTranscriber>("en_US", speech, reservations),
                SessionEnvironment{app.audio(), app.clock(), spool});
            // Sharing ownership keeps each manager alive after the controller has let go of it, so
            // a test can still inspect an old one or fire its callbacks.
            managers.push_back(manager);
            return manager;
        };
        ports.makeProvider = [this](AppState& appState) -> std::shared_ptr<TranscriptionProvider> {
            // A null provider stands for a program with nothing to transcribe with; the start is
            // then expected to be refused before a manager is requested.
            if (!providerAvailable) return nullptr;
            return appState.makeSessionTranscriptionProvider();
        };
        ports.microphonePermission = microphone;
        ports.chooseExportFile = [this](QWidget*, const QString& name, std::function<void(std::optional<QString>)> chosen) {
            suggestedNames.push_back(name);
            // With deferExport set the dialog stays open: the callback is stored, and the test
            // calls it later with the path of its choice.
            if (deferExport) {
                pendingExport = std::move(chosen);
                return;
            }
            // Answers at once, within the export call. An exportPath without a value is a
            // cancelled dialog.
            chosen(exportPath);
        };
        // A fixed time makes the suggested file name predictable. The hour and minute appear in it
        // as 0905; the 41 seconds do not.
        ports.now = [] { return QDateTime(QDate(2026, 3, 3), QTime(9, 5, 41)); };
        controller = std::make_unique<MonologueController>(*state, std::move(ports));
        // The controller may have no translation service, and then there is nothing for a bridge
        // to connect.
        if (controller->translationService())
            bridge = std::make_unique<TranslationSessionBridge>(*controller->translationService(), translationBackend);
        // Records failed saves as well as good ones, in the order they end, so waiting for the
        // vector to grow works for both outcomes.
        QObject::connect(controller.get(), &MonologueController::monologueSaved, [this](bool stored) {
            saves.push_back(stored);
        });
        QObject::connect(controller.get(), &MonologueController::correctionFinished, [this] { ++corrections; });
    }

    // Starts a session and waits until it records.
    void startRecording() {
        // Counted beforehand so that the check below proves this very call made a manager, also in
        // the second or third session of a test.
        const std::size_t before = managers.size();
        // Analyzers are numbered in the order they are made, so the present count is the index of
        // the one this session will create: 0 in the first session, 1 in the second. It has to be
        // read before the start.
        analyzerIndex = speech->analyzers().size();
        controller->startMonologue();
        ASSERT_EQ(managers.size(), before + 1);
        // Waits for the end of preparing instead of for recording, so a start that fails ends the
        // wait too and is reported by the assertion after it. That assertion returns from this
        // helper alone; the calling test goes on.
        processEventsUntil([&] { return controller->monologueState().kind != Kind::preparing; });
        ASSERT_EQ(controller->monologueState().kind, Kind::recording);
    }
    // Waits for the analyzer of the session begun by the last startRecording(), since it may be
    // created some time after the start.
    std::shared_ptr<SimulatedSpeechAnalyzer> analyzer() { return speech->waitForAnalyzer(analyzerIndex); }
    // A finished segment of the current session, shown before this returns.
    void segment(const std::string& text, double start, double end) {
        // Taken before the text is emitted. Read afterwards, it might already include the new
        // segment, and the wait would then have nothing left to see.
        const std::size_t shown = controller->segments().size();
        // The last field marks the result as final. Tests that need text still being recognised
        // emit with false there, and that shows up as volatileText() instead of a segment.
        analyzer()->emit({text, start, end, true});
        processEventsUntil([&] { return controller->segments().size() > shown; });
    }
    void stopAndWaitForSave() {
        // Compares with the earlier count because a rig can save several sessions. The wait ends
        // on a failed save as well, so a test that cares looks at the value in saves.
        const std::size_t before = saves.size();
        controller->stopMonologue();
        processEventsUntil([&] { return saves.size() > before; });
    }
    std::vector<MeetingSession> storedSessions() {
        // Blocks on the store's future, so the answer is complete on return. It asks for monologue
        // sessions, 100 at most.
        return state->transcriptStore()->fetchSessions(std::string(MeetingSession::sourceTypeMonologue), 100).get();
    }
    std::vector<MeetingSegment> storedSegments(const Uuid& id) { return state->transcriptStore()->fetchSegments(id).get(); }
    // Lets a test open a connection of its own to the store's database file and change the schema
    // under the store.
    std::filesystem::path databasePath() const { return app.folder() / "data" / "velory" / "transcripts.db"; }
    // The list of streams also holds those closed since, so each one's open flag is looked at;
    // having entries does not mean that capture is running.
    bool captureOpen() {
        for (const auto& stream : app.audio().openedStreams())
            if (stream.open) return true;
        return false;
    }
    // Needs exportPath to hold a value. The placeholder text tells a file that was not written
    // from one that was written empty, a difference the export test depends on.
    QString readExport() {
        QFile file(*exportPath);
        if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
        return QString::fromUtf8(file.readAll());
    }
    // Applies callbacks the test fired itself.
    static void deliverQueued() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

    // Declared first and therefore destroyed last, after the members below that were built on its
    // parts.
    test::TestApp app;
    velory::test::TempDir spoolDir;
    std::filesystem::path spool = spoolDir / "spool";
    // What the program itself asks about recognition: whether the live transcriber can be used and
    // which locales have their assets. Tests change this one to steer the choice of engine.
    std::shared_ptr<SimulatedSpeechRecognitionService> appSpeech = std::make_shared<SimulatedSpeechRecognitionService>();
    // What the managers recognise with. Being separate from appSpeech, it keeps sessions recording
    // and delivering segments even when a test tells the program that there is no transcriber.
    std::shared_ptr<SimulatedSpeechRecognitionService> speech = std::make_shared<SimulatedSpeechRecognitionService>();
    std::shared_ptr<SpeechLocaleReservations> reservations = std::make_shared<SpeechLocaleReservations>(speech);
    std::shared_ptr<SimulatedTranslationBackend> translationBackend = SimulatedTranslationBackend::make();
    std::shared_ptr<velory::test::FakeMicrophonePermission> microphone =
        std::make_shared<velory::test::FakeMicrophonePermission>();
    bool providerAvailable = true;
    std::optional<QString> exportPath;
    bool deferExport = false;
    std::function<void(std::optional<QString>)> pendingExport;
    std::vector<QString> suggestedNames;
    // Points into app, which owns it; null until the constructor has called app.start().
    AppState* state = nullptr;
    // Which of speech's analyzers belongs to the current session; set by startRecording() and used
    // by analyzer().
    std::size_t analyzerIndex = 0;
    std::vector<MonologueManagerRequest> requests;
    std::vector<std::shared_ptr<MonologueSessionManager>> managers;
    std::vector<bool> saves;
    int corrections = 0;
    std::unique_ptr<MonologueController> controller;
    std::unique_ptr<TranslationSessionBridge> bridge;
};

// A stopped session whose assembled text is still on show.
void previousSession(MonologueRig& rig, const std::string& text = "what was said before") {
    // Goes through a real start, segment and stop, so the controller holds a last result and
    // assembled text exactly as after use. A failed assertion in here does not end the calling
    // test.
    rig.startRecording();
    rig.segment(text, 0.5, 1.5);
    rig.stopAndWaitForSave();
    ASSERT_EQ(rig.controller->mergedText(), QString::fromStdString(text));
}

// Each row brings a fresh rig into one state and then presses start. The count of managers shows
// whether the start acted, as each accepted start here asks the factory for one.
TEST(MonologueController, StartActsInEveryStateButPreparing) {
    struct Case {
        const char* name;
        std::function<void(MonologueRig&)> reach;
        bool starts;
    };
    const std::vector<Case> cases{
        {"preparing",
         [](MonologueRig& rig) {
             // An undecided permission whose answer is held back keeps the first start in
             // preparing for as long as the test needs.
             rig.microphone->authorization = MicrophoneAuthorization::notDetermined;
             rig.microphone->deferred = true;
             rig.controller->startMonologue();
         },
         false},
        {"error",
         [](MonologueRig& rig) {
             rig.startRecording();
             // Fired on the manager's callback, as a real loss would be, and applied by
             // deliverQueued(). The manager's own state is not touched by this.
             rig.managers.back()->onStateChanged(State::error("lost"));
             MonologueRig::deliverQueued();
         },
         true},
        {"idleAfterAStop", [](MonologueRig& rig) { previousSession(rig); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonologueRig rig;
        c.reach(rig);
        // Read after reach(), which in two of the rows has already made a manager of its own.
        const std::size_t before = rig.managers.size();
        const auto state = rig.controller->monologueState();
        rig.controller->startMonologue();
        EXPECT_EQ(rig.managers.size(), before + (c.starts ? 1 : 0));
        if (c.starts) {
            EXPECT_EQ(rig.controller->monologueState().kind, Kind::preparing);
            EXPECT_TRUE(rig.controller->isRecordingOrPaused());
            EXPECT_EQ(rig.controller->errorMessage(), std::nullopt) << "a new start clears the error";
            EXPECT_TRUE(rig.controller->mergedText().isEmpty());
            EXPECT_EQ(rig.controller->content(), MonologueContent::liveList);
        } else {
            EXPECT_EQ(rig.controller->monologueState(), state);
        }
        // Answers the held permission request with a refusal, so the row that was left in
        // preparing can finish. The other rows have no request waiting.
        if (rig.microphone->pending) rig.microphone->pending(false);
        // Lets the start settle and the session be saved before the rig is destroyed, so no
        // recording is still running at that point.
        processEventsUntil([&] { return rig.controller->monologueState().kind != Kind::preparing; });
        if (rig.controller->isRunning()) rig.stopAndWaitForSave();
    }
}

TEST(MonologueController, FailedStartsShowTheirReasonAndLeaveAnEmptyIdleWindow) {
    struct Case {
        const char* name;
        std::function<void(MonologueRig&)> arrange;
        // The exact message where the row fixes one. The other rows leave the wording open; that
        // some message is shown is asserted for each.
        QString shown;
    };
    const std::vector<Case> cases{
        {"microphoneRefused",
         [](MonologueRig& rig) { rig.microphone->authorization = MicrophoneAuthorization::denied; },
         qtTrId("error.mic_permission_denied")},
        {"localModelNotDownloaded",
         [](MonologueRig& rig) { rig.state->setSelectedMode(TranscriptionMode::local); }, QString()},
        {"captureCannotStart", [](MonologueRig& rig) { rig.app.audio().failOpens(1, "no device"); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonologueRig rig;
        // A session with text comes first, so that the checks for empty segments and empty text
        // below prove a clearing and not just a window that was never filled. It runs before
        // arrange(), which would otherwise make this session fail.
        previousSession(rig);
        c.arrange(rig);
        rig.controller->startMonologue();
        // A manager that fails to start reports its error state before its start returns; the
        // preparation's end (message shown, idle) comes after it.
        processEventsUntil([&] {
            // Both conditions are needed: with the message alone, the state could still be
            // preparing when the checks below read it.
            return rig.controller->errorMessage().has_value() &&
                   rig.controller->monologueState().kind != Kind::preparing;
        });
        EXPECT_EQ(rig.controller->monologueState().kind, Kind::idle);
        EXPECT_FALSE(rig.controller->isRecordingOrPaused());
        ASSERT_TRUE(rig.controller->errorMessage());
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(*rig.controller->errorMessage(), c.shown);
        }
        EXPECT_TRUE(rig.controller->segments().empty());
        EXPECT_TRUE(rig.controller->mergedText().isEmpty()) << "the previous text was cleared by the start";
        EXPECT_EQ(rig.controller->content(), MonologueContent::emptyState);
        EXPECT_FALSE(rig.controller->canCorrect());
        EXPECT_FALSE(rig.captureOpen());
    }
}

// The counterpart of the failed starts above: a missing provider is noticed before anything is
// cleared, so the window keeps the old text and result and gains just the message.
TEST(MonologueController, WithoutAProviderThePreviousTextStays) {
    MonologueRig rig;
    previousSession(rig, "kept on show");
    rig.providerAvailable = false;
    rig.controller->startMonologue();
    // The one manager is that of the previous session; the refused start did not ask for another.
    EXPECT_EQ(rig.managers.size(), 1U);
    EXPECT_EQ(rig.controller->errorMessage(), qtTrId("error.local_model_not_ready"));
    EXPECT_EQ(rig.controller->monologueState().kind, Kind::idle);
    EXPECT_EQ(rig.controller->mergedText(), QStringLiteral("kept on show"));
    EXPECT_EQ(rig.controller->content(), MonologueContent::assembledText);
    EXPECT_TRUE(rig.controller->lastSessionResult()) << "the last result is kept too";
}

TEST(MonologueController, TheLiveTranscriberSettingRunsChunkedWhisperWhereThereIsNoTranscriber) {
    MonologueRig rig;
    // Takes the transcriber away from the program alone. The rig's managers recognise through the
    // other service, so the session below still records.
    rig.appSpeech->setAvailable(false);
    rig.state->setMonologueEngine(LiveEngineKind::appleNative);
    rig.startRecording();
    ASSERT_EQ(rig.requests.size(), 1U);
    EXPECT_EQ(rig.requests[0].engine, LiveEngineKind::whisperChunked);
    EXPECT_EQ(rig.requests[0].chunkDuration, 30.0);
    EXPECT_TRUE(rig.requests[0].provider);
    // The request carries a provider for the chunked pipeline and no live engine; in the second
    // half of the test, with the transcriber back, a live engine is present.
    EXPECT_FALSE(rig.requests[0].liveEngine);
    EXPECT_EQ(rig.controller->activeEngine(), LiveEngineKind::whisperChunked);
    EXPECT_EQ(liveEngineName(rig.controller->activeEngine()), qtTrId("engine.whisper"));
    EXPECT_TRUE(rig.controller->headerItems().engineName);
    EXPECT_FALSE(rig.controller->headerItems().enginePicker);
    EXPECT_TRUE(rig.controller->showsTranscribingIndicator());
    EXPECT_EQ(rig.state->monologueEngine(), LiveEngineKind::appleNative) << "the setting is left as chosen";
    rig.stopAndWaitForSave();

    // Availability is looked at again for each start, so the stored choice takes effect as soon as
    // the transcriber is back, without being selected again.
    rig.appSpeech->setAvailable(true);
    rig.startRecording();
    EXPECT_EQ(rig.requests[1].engine, LiveEngineKind::appleNative);
    EXPECT_TRUE(rig.requests[1].liveEngine);
    EXPECT_FALSE(rig.controller->showsTranscribingIndicator());
    rig.stopAndWaitForSave();
}

// The rule under test: the chunked engine shows a failure once three have come in a row, and a
// segment sets the count back, while the live engine shows each one at once. For "ffsff" the count
// runs 1, 2, 0, 1, 2 and never reaches three, so nothing is shown.
TEST(MonologueController, EngineFailuresFollowTheErrorRule) {
    struct Case {
        const char* name;
        LiveEngineKind engine;
        std::string events;  // f: a failure, s: a segment, x: stop
        std::optional<QString> shown;
    };
    // The stop rows cover failures still hidden when recording ends: after "ffx" the second one is
    // shown, while in "ffsx" the segment has already settled them and the stop shows nothing.
    const std::vector<Case> cases{
        {"chunkedTwoFailuresStayQuiet", LiveEngineKind::whisperChunked, "ff", std::nullopt},
        {"chunkedThirdFailureInARow", LiveEngineKind::whisperChunked, "fff", QStringLiteral("failure 3")},
        {"chunkedLaterFailuresReplace", LiveEngineKind::whisperChunked, "ffff", QStringLiteral("failure 4")},
        {"chunkedSegmentResets", LiveEngineKind::whisperChunked, "ffsff", std::nullopt},
        {"chunkedStopShowsUnshown", LiveEngineKind::whisperChunked, "ffx", QStringLiteral("failure 2")},
        {"chunkedStopAfterASegmentShowsNothing", LiveEngineKind::whisperChunked, "ffsx", std::nullopt},
        {"liveEveryFailure", LiveEngineKind::appleNative, "f", QStringLiteral("failure 1")},
        {"liveFailureAfterASegment", LiveEngineKind::appleNative, "sfs", QStringLiteral("failure 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonologueRig rig;
        // The engine a session gets depends on the setting and on availability together, so both
        // are arranged; the assertion after the start confirms the outcome.
        rig.appSpeech->setAvailable(c.engine == LiveEngineKind::appleNative);
        rig.state->setMonologueEngine(c.engine);
        rig.startRecording();
        ASSERT_EQ(rig.controller->activeEngine(), c.engine);
        const auto manager = rig.managers.back();
        int failures = 0;
        double at = 0;
        for (char event : c.events) {
            if (event == 'f') {
                // Numbers the messages, so the expected text tells which failure is on show: after
                // "ffff" it must be the fourth, not the third that first broke the silence.
                manager->onError(std::make_exception_ptr(std::runtime_error("failure " + std::to_string(++failures))));
                MonologueRig::deliverQueued();
            } else if (event == 's') {
                // Each segment begins where the one before it ended, so times never run backwards
                // within a session.
                rig.segment("words", at, at + 1);
                at += 1;
            } else {
                rig.stopAndWaitForSave();
            }
        }
        EXPECT_EQ(rig.controller->errorMessage(), c.shown);
        // Failures alone must not end a session: unless the row stops it, the state is still
        // recording.
        EXPECT_EQ(rig.controller->monologueState().kind, c.events.back() == 'x' ? Kind::idle : Kind::recording)
            << "recording goes on";
        if (rig.controller->isRunning()) rig.stopAndWaitForSave();
    }
}

TEST(MonologueController, LiveTextThenTheAssembledTextAfterTheStop) {
    MonologueRig rig;
    // What the recogniser finishes only while the session is being stopped.
    rig.speech->setAnalyzerSetup([](SimulatedSpeechAnalyzer& analyzer) {
        analyzer.setFinalResults({{"finished while stopping.", 7.5, 8.5, true}});
    });
    rig.startRecording();
    EXPECT_EQ(rig.controller->content(), MonologueContent::liveList);
    rig.segment("First words.", 0.5, 1.5);
    // Starts 4.5 s after the first segment ended at 1.5, beyond the 3 s that begin a new
    // paragraph. The text finished while stopping starts at 7.5, just 0.5 s after this one ends,
    // so the assembled text joins it with a space.
    rig.segment("After a pause.", 6.0, 7.0);
    rig.analyzer()->emit({"and then", 7.2, 7.4, false});
    processEventsUntil([&] { return !rig.controller->volatileText().isEmpty(); });
    EXPECT_EQ(rig.controller->volatileText(), QStringLiteral("and then"));
    // An unfinished result without text takes the volatile text off the window and adds no
    // segment.
    rig.analyzer()->emit({"", 7.2, 7.4, false});
    processEventsUntil([&] { return rig.controller->volatileText().isEmpty(); });

    const auto& live = rig.controller->segments();
    ASSERT_EQ(live.size(), 2U);
    EXPECT_EQ(live[0].index, 0);
    EXPECT_EQ(live[1].index, 1);
    EXPECT_NE(live[0].id, live[1].id);
    EXPECT_TRUE(live[1].isNewParagraph) << "more than 3 s after the first";

    rig.stopAndWaitForSave();
    ASSERT_EQ(rig.controller->segments().size(), 2U) << "the segment finished while stopping is not a live row";
    EXPECT_EQ(rig.controller->mergedText(), QStringLiteral("First words.\n\nAfter a pause. finished while stopping."));
    EXPECT_EQ(rig.controller->content(), MonologueContent::assembledText);
    EXPECT_TRUE(rig.controller->volatileText().isEmpty());
    EXPECT_FALSE(rig.controller->isRecordingOrPaused());
    EXPECT_EQ(rig.controller->monologueState().kind, Kind::idle);
    EXPECT_EQ(rig.controller->stopRemaining(), std::nullopt);
    // The store holds three segments where the window had two live rows: what was recognised
    // during the stop is saved even though it was not listed live.
    EXPECT_EQ(rig.storedSegments(rig.controller->lastSessionResult()->sessionID).size(), 3U);
}

TEST(MonologueController, ASessionWithNothingSaidEndsOnTheEmptyState) {
    MonologueRig rig;
    rig.startRecording();
    // The elapsed-time ticker sleeps on the manual clock: move it on until a tick shows.
    processEventsUntil(
        [&] {
            if (rig.controller->elapsed() >= 2) return true;
            // Advanced inside the condition, so the clock moves again on each check. A single jump
            // could come before the ticker has begun its sleep and would then be lost on it.
            rig.app.clock().advance(200ms);
            return false;
        },
        "a tick of the elapsed time");
    rig.stopAndWaitForSave();
    EXPECT_EQ(rig.controller->content(), MonologueContent::emptyState);
    EXPECT_GE(rig.controller->elapsed(), 2) << "the elapsed time keeps its last value";
    const auto sessions = rig.storedSessions();
    // A session without a word is still stored as a session, with no segments.
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].title, std::optional<std::string>("")) << "empty, never absent";
    EXPECT_EQ(sessions[0].segmentCount, 0);
}

TEST(MonologueController, StopSavesTheSessionInTheStore) {
    // 30 + 1 + 39 makes 70 characters. The expected title is the first 50: the thirty a's, the
    // space and nineteen b's, so the cut falls in the middle of a word.
    const std::string seventy = std::string(30, 'a') + " " + std::string(39, 'b');
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        LiveEngineKind engine;
        std::string whisperLanguage;
        std::string appleLocale;
        std::string title;
        std::string languageCode;
    };
    // The Whisper language and the Apple locale differ in each row, so a code taken from the wrong
    // engine's setting would show. For Apple the stored code is the part of the locale before the
    // region: en-US gives en, and yue-CN gives yue with its three letters intact.
    const std::vector<Case> cases{
        {"seventyCharacters", {seventy}, LiveEngineKind::whisperChunked, "en", "ja-JP", seventy.substr(0, 50), "en"},
        {"titleFromTheWholeText", {"Hi.", "Good to see you."}, LiveEngineKind::whisperChunked, "", "ja-JP",
         "Hi. Good to see you.", ""},
        {"appleLocale", {"hello", "world"}, LiveEngineKind::appleNative, "", "en-US", "hello world", "en"},
        {"appleThreeLetterLanguage", {"hello"}, LiveEngineKind::appleNative, "", "yue-CN", "hello", "yue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonologueRig rig;
        rig.appSpeech->setAvailable(c.engine == LiveEngineKind::appleNative);
        rig.state->setMonologueEngine(c.engine);
        rig.state->setLiveWhisperLanguage(c.whisperLanguage);
        // The rig's managers are built with en_US whatever is chosen here, so this setting affects
        // the language saved with the segments and not the recognition itself.
        rig.state->setAppleSpeechLocaleID(c.appleLocale);
        rig.startRecording();
        double at = 0.5;
        for (const std::string& text : c.texts) {
            rig.segment(text, at, at + 0.5);
            at += 1;
        }
        // Stops without waiting, because the settings have to change while the save is still to
        // come; stopAndWaitForSave() would return too late for that.
        rig.controller->stopMonologue();
        // The language was taken at the start: later choices do not change this session.
        rig.state->setLiveWhisperLanguage("de");
        rig.state->setAppleSpeechLocaleID("fr-FR");
        processEventsUntil([&] { return !rig.saves.empty(); });
        ASSERT_EQ(rig.saves, std::vector<bool>{true});
        EXPECT_EQ(rig.controller->errorMessage(), std::nullopt);
        EXPECT_EQ(rig.controller->lastEngine(), c.engine);

        const auto sessions = rig.storedSessions();
        ASSERT_EQ(sessions.size(), 1U);
        const auto& result = *rig.controller->lastSessionResult();
        EXPECT_EQ(sessions[0].id, result.sessionID);
        EXPECT_EQ(sessions[0].title, std::optional<std::string>(c.title));
        EXPECT_EQ(sessions[0].segmentCount, static_cast<std::int64_t>(c.texts.size()));
        EXPECT_EQ(sessions[0].sourceType, "monologue");
        // Compared with a tolerance of 2 ms, as the stored duration need not match the clock's
        // full precision.
        EXPECT_NEAR(sessions[0].durationSeconds, std::chrono::duration<double>(result.endedAt - result.startedAt).count(), 0.002);

        const auto rows = rig.storedSegments(result.sessionID);
        // Asserted, because the loop below indexes c.texts by row.
        ASSERT_EQ(rows.size(), c.texts.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Positions count from 0 in the order spoken.
            EXPECT_EQ(rows[i].sequenceIndex, static_cast<std::int64_t>(i));
            EXPECT_EQ(rows[i].text, c.texts[i]);
            EXPECT_EQ(rows[i].languageCode, c.languageCode);
            EXPECT_EQ(rows[i].speakerLabel, "You");
            EXPECT_FALSE(rows[i].translatedText);
            EXPECT_FALSE(rows[i].correctedText);
        }
    }
}

TEST(MonologueController, SaveFailuresStoreNothingOfTheSessionAndSaySo) {
    struct Case {
        const char* name;
        std::function<void(MonologueRig&)> arrange;
    };
    const std::vector<Case> cases{
        {"secondSegmentRefused",
         [](MonologueRig& rig) {
             SQLite::Database db(rig.databasePath().string(), SQLite::OPEN_READWRITE);
             // The trigger lives in the database file, so it also acts on the store's own
             // connection. It lets the segment with index 0 in and aborts on index 1, so the test
             // can tell a save that is undone as a whole from one that leaves the session and its
             // first segment behind.
             db.exec("CREATE TRIGGER refuse_second BEFORE INSERT ON meeting_segments WHEN NEW.sequenceIndex = 1 "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
         }},
        {"noStore", [](MonologueRig& rig) { rig.state->setTranscriptStore(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonologueRig rig;
        // A reference of the test's own: the second row takes the store away from the state, and
        // the database still has to be read afterwards.
        const std::shared_ptr<TranscriptStore> store = rig.state->transcriptStore();
        c.arrange(rig);
        rig.startRecording();
        // Segments at 0 to 0.5, 1 to 1.5 and 2 to 2.5 leave gaps of half a second, so the
        // assembled text is one paragraph joined by spaces.
        for (int i = 0; i < 3; ++i) rig.segment("part " + std::to_string(i), i * 1.0, i + 0.5);
        rig.stopAndWaitForSave();
        EXPECT_EQ(rig.saves, std::vector<bool>{false});
        EXPECT_EQ(rig.controller->errorMessage(), qtTrId("monologue.save_error"));
        EXPECT_EQ(rig.controller->mergedText(), QStringLiteral("part 0 part 1 part 2")) << "the text stays on show";
        // No source type is given, so a session stored under another type would be found as well.
        EXPECT_TRUE(store->fetchSessions(std::nullopt, 10).get().empty());
        EXPECT_TRUE(store->fetchSegments(rig.controller->lastSessionResult()->sessionID).get().empty());
    }
}

TEST(MonologueController, StopActsOnceAndPauseOrResumeDuringItChangeNothing) {
    MonologueRig rig;
    rig.startRecording();
    rig.segment("hello", 0, 1);
    rig.controller->stopMonologue();
    // The second stop and the pause and resume after it arrive while the first stop is under way,
    // before any event has been processed.
    rig.controller->stopMonologue();
    rig.controller->pauseMonologue();
    rig.controller->resumeMonologue();
    processEventsUntil([&] { return !rig.saves.empty(); });
    rig.controller->stopMonologue();  // idle now: the same manager is not stopped again
    // Gives a wrongly started second stop the time to finish and report, so that the single entry
    // in saves below means something.
    rig.app.services.pool->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.saves, std::vector<bool>{true});
    EXPECT_EQ(rig.controller->monologueState().kind, Kind::idle);
    EXPECT_EQ(rig.controller->errorMessage(), std::nullopt);
    ASSERT_EQ(rig.storedSessions().size(), 1U);
    EXPECT_EQ(rig.storedSessions()[0].segmentCount, 1);
    EXPECT_FALSE(rig.captureOpen());
}

TEST(MonologueController, PauseAndResumeFollowTheManager) {
    MonologueRig rig;
    rig.startRecording();
    // Pausing closes the microphone and resuming opens it again, which is why a resume can fail in
    // the way arranged below.
    rig.controller->pauseMonologue();
    processEventsUntil([&] { return rig.controller->monologueState().kind == Kind::paused; });
    EXPECT_FALSE(rig.captureOpen());
    EXPECT_TRUE(rig.controller->isRecordingOrPaused());
    EXPECT_TRUE(rig.controller->headerItems().pausedText);

    // A microphone that cannot be opened again: the message, and the session stays paused.
    rig.app.audio().failOpens(1, "device gone");
    // The one prepared failure is used up by this resume, so the next one finds the microphone
    // working again.
    rig.controller->resumeMonologue();
    processEventsUntil([&] { return rig.controller->errorMessage().has_value(); });
    EXPECT_EQ(rig.controller->monologueState().kind, Kind::paused);

    rig.controller->resumeMonologue();
    processEventsUntil([&] { return rig.controller->monologueState().kind == Kind::recording; });
    EXPECT_TRUE(rig.captureOpen());
    rig.stopAndWaitForSave();
}

TEST(MonologueController, AnUnfinishedPreviousManagerIsDetachedStoppedAndItsSessionSaved) {
    struct Case {
        const char* name;
        bool failedStart;  // else: it reported an error mid-session
    };
    for (const Case& c : {Case{"afterAFailedStart", true}, Case{"afterAnErrorState", false}}) {
        SCOPED_TRACE(c.name);
        MonologueRig rig;
        if (c.failedStart) {
            rig.app.audio().failOpens(1, "no device");
            rig.controller->startMonologue();
            processEventsUntil([&] {
                return rig.controller->errorMessage().has_value() && rig.controller->monologueState().kind == Kind::idle;
            });
            // The two disagree on purpose here: the window is idle again while the manager it used
            // is still in error and has not been stopped. The next start has to clean that up.
            ASSERT_EQ(rig.managers.back()->state().kind, Kind::error);
        } else {
            rig.startRecording();
            rig.segment("recorded before the error", 0.5, 1.5);
            rig.managers.back()->onStateChanged(State::error("lost"));
            MonologueRig::deliverQueued();
            ASSERT_EQ(rig.controller->monologueState().kind, Kind::error);
        }
        // Held so the old manager's state can be watched after the controller has replaced it.
        const auto previous = rig.managers.back();
        std::vector<Kind> seen;
        // Connected after the failure has been dealt with, so the list covers the new start and
        // what follows it. An idle or stopping entry during the new session's start could come
        // just from the old manager.
        QObject::connect(rig.controller.get(), &MonologueController::changed,
                         [&] { seen.push_back(rig.controller->monologueState().kind); });

        rig.startRecording();
        // Replacing the old manager is not enough: it must really be stopped, which shows in its
        // own state since the controller no longer reports it.
        processEventsUntil([&] { return previous->state().kind == Kind::idle; });
        // What the previous manager recorded is saved on its own.
        processEventsUntil([&] { return rig.saves.size() == (c.failedStart ? 0U : 1U); });
        rig.app.services.pool->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.controller->monologueState().kind, Kind::recording);
        for (Kind kind : seen) EXPECT_NE(kind, Kind::stopping) << "the old manager's stop never shows";
        EXPECT_EQ(std::count(seen.begin(), seen.end(), Kind::idle), 0);
        rig.segment("the new session", 0.5, 1.5);
        rig.stopAndWaitForSave();

        std::vector<std::string> titles;
        for (const auto& session : rig.storedSessions()) titles.push_back(session.title.value_or("<none>"));
        // Sorted because the order in which the store returns the two sessions is not what is
        // being tested.
        std::sort(titles.begin(), titles.end());
        if (c.failedStart)
            EXPECT_EQ(titles, std::vector<std::string>{"the new session"});
        else
            EXPECT_EQ(titles, (std::vector<std::string>{"recorded before the error", "the new session"}));
        EXPECT_FALSE(rig.captureOpen());
    }
}

TEST(MonologueController, LateCallbacksOfAReplacedManagerChangeNothing) {
    MonologueRig rig;
    rig.startRecording();
    // Keeps the first session's manager reachable once a second session has taken its place.
    const auto first = rig.managers.back();
    rig.stopAndWaitForSave();
    rig.startRecording();
    // Calls the callbacks directly, as if the old manager's threads were late. Each one carries
    // something that would be visible if it were applied to the new session: a state, a segment,
    // volatile text, a stop count and an error.
    first->onStateChanged(State::idle());
    first->onTextReady("late", false, 7);
    first->onVolatileText("late volatile");
    first->onStopProgress(5);
    // Three times, because a chunked engine keeps the first two failures in a row to itself; a
    // single late error would prove nothing there.
    for (int i = 0; i < 3; ++i) first->onError(std::make_exception_ptr(std::runtime_error("late")));
    MonologueRig::deliverQueued();
    EXPECT_EQ(rig.controller->monologueState().kind, Kind::recording);
    EXPECT_TRUE(rig.controller->segments().empty());
    EXPECT_TRUE(rig.controller->volatileText().isEmpty());
    EXPECT_EQ(rig.controller->stopRemaining(), std::nullopt);
    EXPECT_EQ(rig.controller->errorMessage(), std::nullopt);
    rig.stopAndWaitForSave();
}

TEST(MonologueController, AHeldCloseStopsSavesAndThenLetsTheWindowGo) {
    MonologueRig rig;
    rig.startRecording();
    rig.segment("said before closing", 0, 1);
    int closeReady = 0;
    QObject::connect(rig.controller.get(), &MonologueController::closeReady, [&] { ++closeReady; });
    // True tells the window to stay open for now. The controller then stops the session itself and
    // emits closeReady once the save has succeeded.
    EXPECT_TRUE(rig.controller->holdClose());
    rig.controller->startMonologue();  // nothing new starts while the close waits
    EXPECT_EQ(rig.managers.size(), 1U);
    processEventsUntil([&] { return closeReady == 1; });
    EXPECT_EQ(rig.saves, std::vector<bool>{true});
    EXPECT_FALSE(rig.captureOpen());
    ASSERT_EQ(rig.storedSessions().size(), 1U);
    EXPECT_EQ(rig.storedSessions()[0].title, std::optional<std::string>("said before closing"));
    EXPECT_FALSE(rig.controller->holdClose()) << "idle: nothing to hold";

    // A failed save keeps the window.
    rig.state->setTranscriptStore(nullptr);
    // Second round on the same controller, now without a store: the close is held again, but the
    // save fails, so closeReady must stay at the one emission from before.
    rig.startRecording();
    EXPECT_TRUE(rig.controller->holdClose());
    processEventsUntil([&] { return rig.saves.size() == 2; });
    // One more pass over the events, so a closeReady sent after the failed save would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(closeReady, 1);
    EXPECT_EQ(rig.controller->errorMessage(), qtTrId("monologue.save_error"));
}

TEST(MonologueController, ExportWritesTheTextOnShowWhenAsked) {
    velory::test::TempDir dir;
    MonologueRig rig;
    EXPECT_EQ(rig.controller->exportFileName(), QStringLiteral("monologue_2026-03-03_0905.txt"));
    const auto exportTo = [&](const std::string& name) {
        rig.exportPath = QString::fromStdString((dir / name).string());
        rig.controller->exportText();
        return rig.readExport();
    };

    EXPECT_EQ(exportTo("nothing.txt"), QString()) << "nothing recorded: an empty file";

    rig.startRecording();
    rig.segment("First part.", 0.5, 1.0);
    rig.segment("Second part.", 1.5, 2.0);
    // Text still being recognised is on show but must not reach the file.
    rig.analyzer()->emit({"not yet final", 2.2, 2.4, false});
    processEventsUntil([&] { return !rig.controller->volatileText().isEmpty(); });
    const QString live = exportTo("live.txt");
    // During recording the segments are separated by blank lines although they lie 0.5 s apart.
    // After the stop the file has the assembled text instead, where the same gaps become single
    // spaces.
    EXPECT_EQ(live, QStringLiteral("First part.\n\nSecond part.")) << "finished segments only, blank lines between";
    EXPECT_EQ(rig.suggestedNames.back(), QStringLiteral("monologue_2026-03-03_0905.txt"));

    // The text is taken when the export is asked for, not when the file is chosen.
    rig.deferExport = true;
    rig.controller->exportText();
    // Arrives while the dialog is open and is therefore missing from the file chosen afterwards.
    rig.segment("Third part.", 3.0, 3.5);
    rig.exportPath = QString::fromStdString((dir / "deferred.txt").string());
    rig.pendingExport(rig.exportPath);
    EXPECT_EQ(rig.readExport(), QStringLiteral("First part.\n\nSecond part."));
    rig.deferExport = false;

    rig.stopAndWaitForSave();
    const QString stopped = exportTo("stopped.txt");
    EXPECT_EQ(stopped, QStringLiteral("First part. Second part. Third part."));
    EXPECT_EQ(stopped, QString::fromStdString(rig.controller->lastSessionResult()->fullText));
    // Read as bytes, because the check is about the three bytes of a UTF-8 byte order mark at the
    // start of the file, which decoding could hide.
    QFile raw(*rig.exportPath);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().startsWith("\xEF\xBB\xBF"));
}

TEST(MonologueController, AnExportIntoAMissingFolderSaysSo) {
    velory::test::TempDir dir;
    MonologueRig rig;
    previousSession(rig);
    std::vector<bool> finished;
    QObject::connect(rig.controller.get(), &MonologueController::exportFinished, [&](bool written) {
        finished.push_back(written);
    });
    // The folder is never created by the test, and the check below makes sure that the export does
    // not create it either.
    rig.exportPath = QString::fromStdString((dir / "missing" / "monologue.txt").string());
    rig.controller->exportText();
    EXPECT_EQ(finished, std::vector<bool>{false});
    ASSERT_TRUE(rig.controller->errorMessage());
    EXPECT_FALSE(rig.controller->errorMessage()->isEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    rig.controller->dismissError();
    EXPECT_EQ(rig.controller->errorMessage(), std::nullopt);

    // A cancelled dialog writes nothing and says nothing.
    rig.exportPath.reset();
    rig.controller->exportText();
    // Still the single entry of the failed export: a cancelled dialog does not report an export as
    // finished, neither as written nor as failed.
    EXPECT_EQ(finished, std::vector<bool>{false});
    EXPECT_EQ(rig.controller->errorMessage(), std::nullopt);
}

// Translation on, into German; the session comes from the bridge.
LiveTranslationService& translateIntoGerman(MonologueRig& rig) {
    // Belongs to the rig's controller, so the returned reference must not outlive it. The rig has
    // to be made with withTranslation set for the backend to be available.
    LiveTranslationService& service = *rig.controller->translationService();
    service.configure(QStringLiteral("de"), QStringLiteral("en"));
    // A segment finished before there is a session might not be translated, so callers record
    // after this returns.
    processEventsUntil([&] { return service.hasActiveSession(); });
    return service;
}

TEST(MonologueController, TranslationsFinishedBeforeTheStopAreSavedAndPendingOnesAreNot) {
    MonologueRig rig(true);
    LiveTranslationService& service = translateIntoGerman(rig);
    rig.startRecording();
    rig.segment("hello", 0.5, 1.0);
    // Translations are looked up by channel and segment index; 0 is the first segment of the
    // session.
    processEventsUntil([&] { return service.translation({Channel::microphone, 0}).has_value(); });
    EXPECT_EQ(rig.controller->translationFor(rig.controller->segments()[0]), std::optional<QString>("[de] hello"));
    // Set before the next segment, so that its translation is certainly unfinished when the
    // session is stopped and saved.
    rig.translationBackend->holdTranslations(true);
    rig.segment("still pending", 1.5, 2.0);
    rig.stopAndWaitForSave();
    // Released after the save is over, so the late translation cannot have been part of what was
    // stored.
    rig.translationBackend->holdTranslations(false);

    const auto rows = rig.storedSegments(rig.controller->lastSessionResult()->sessionID);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].translatedText, std::optional<std::string>("[de] hello"));
    EXPECT_EQ(rows[0].translationLanguage, std::optional<std::string>("de"));
    EXPECT_EQ(rows[1].translatedText, std::nullopt);
    EXPECT_EQ(rows[1].translationLanguage, std::nullopt);
}

TEST(MonologueController, ASessionStartedBeforeThePreviousSaveLendsItNoTranslations) {
    MonologueRig rig(true);
    LiveTranslationService& service = translateIntoGerman(rig);
    rig.startRecording();
    rig.segment("first session", 0.5, 1.0);
    processEventsUntil([&] { return service.translation({Channel::microphone, 0}).has_value(); });
    // The manager reports an error; the next start stops and saves it in the background.
    rig.managers.back()->onStateChanged(State::error("lost"));
    MonologueRig::deliverQueued();
    const auto previous = rig.managers.back();

    // This start clears the way for new translations while the first session has still to be
    // saved. Its save must use the translations it had by then, not those found in the service
    // later.
    rig.startRecording();
    rig.segment("second session", 0.5, 1.0);  // the same key as the first session's segment
    // Compares the text and not just its presence, since a translation left over from the first
    // session under this key would satisfy a simpler wait.
    processEventsUntil([&] { return service.translation({Channel::microphone, 0}) == QStringLiteral("[de] second session"); });
    // The first session's save runs in the background; waiting for it here makes the next entry in
    // saves the second session's own.
    processEventsUntil([&] { return !rig.saves.empty(); });
    rig.stopAndWaitForSave();

    // Keyed by the spoken text, so the check works in whatever order the sessions come back.
    std::map<std::string, std::optional<std::string>> translated;
    for (const auto& session : rig.storedSessions())
        for (const auto& row : rig.storedSegments(session.id)) translated[row.text] = row.translatedText;
    EXPECT_EQ(translated["first session"], std::optional<std::string>("[de] first session"));
    EXPECT_EQ(translated["second session"], std::optional<std::string>("[de] second session"));
}

TEST(MonologueController, TranslationSourceFollowsTheActiveEngine) {
    MonologueRig rig;
    rig.state->setLiveWhisperLanguage("");
    rig.state->setAppleSpeechLocaleID("en-US");
    EXPECT_EQ(rig.controller->translationSourceCode(), std::nullopt) << "Whisper, automatic";
    rig.state->setLiveWhisperLanguage("ja");
    EXPECT_EQ(rig.controller->translationSourceCode(), std::optional<QString>("ja"));
    // Choosing the transcriber is not enough to switch the source language: until a session has
    // run with it, the Whisper language goes on being used. After the start the code comes from
    // the locale, en-US giving en.
    rig.state->setMonologueEngine(LiveEngineKind::appleNative);
    EXPECT_EQ(rig.controller->translationSourceCode(), std::optional<QString>("ja")) << "no session has run the transcriber";
    rig.startRecording();
    EXPECT_EQ(rig.controller->translationSourceCode(), std::optional<QString>("en"));
    rig.stopAndWaitForSave();
}

TEST(MonologueController, AnotherAppleLocaleRefreshesTheEngineOptionsAnotherEngineOnlyStoresTheSetting) {
    MonologueRig rig;
    // Set on the program's recognition service, as that is where the engine options get their
    // knowledge of locales.
    rig.appSpeech->setSupportedLocales({"en-US", "ja-JP"});
    rig.appSpeech->setInstalledLocales({"en-US", "ja-JP"});
    rig.state->setAppleSpeechLocaleID("en-US");
    // Looks the option up anew on each call, because a refresh replaces the values. Without a
    // value it means that the options have not arrived yet.
    const auto apple = [&] {
        for (const LiveEngineOption& option : rig.controller->engineOptions())
            if (option.kind == LiveEngineKind::appleNative) return std::optional<LiveEngineOption>(option);
        return std::optional<LiveEngineOption>();
    };
    rig.controller->refreshEngineOptions();
    processEventsUntil([&] { return apple().has_value(); });
    EXPECT_TRUE(apple()->isAvailable) << "both engines are offered, the live transcriber included";
    ASSERT_EQ(rig.controller->engineOptions().size(), 2U);

    // The asset goes away behind the window's back; only a refresh can tell.
    rig.appSpeech->setInstalledLocales({});
    rig.controller->selectEngine(LiveEngineKind::appleNative);
    rig.controller->selectWhisperLanguage("ja");
    // A refresh started by mistake would run in the background; it is given time to finish, so
    // that an option still marked available shows that none took place.
    rig.app.services.pool->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.state->monologueEngine(), LiveEngineKind::appleNative);
    EXPECT_EQ(rig.state->liveWhisperLanguage(), "ja");
    EXPECT_TRUE(apple()->isAvailable) << "no refresh";

    // The locale is still supported but its asset has been taken away, so the refresh this causes
    // marks the engine as unavailable, with the missing asset as the reason.
    rig.controller->selectAppleLocale("ja-JP");
    EXPECT_EQ(rig.state->appleSpeechLocaleID(), "ja-JP");
    processEventsUntil([&] { return !apple()->isAvailable; });
    EXPECT_EQ(apple()->unavailableReason, LiveEngineOption::UnavailableReason::speechAssetNotInstalled);
}

TEST(MonologueController, CanCorrectFollowsTheLastResultAndTheSettings) {
    struct Case {
        const char* name;
        bool correction;
        bool key;
        bool dictionary;
        bool offered;
    };
    // In cloud mode the correction setting counts just together with a key, while the dictionary
    // is enough on its own, with correction off and no key.
    const std::vector<Case> cases{
        {"nothingOn", false, false, false, false},
        {"correctionOnWithoutKey", true, false, false, false},
        {"correctionOnAndAvailable", true, true, false, true},
        {"dictionaryAloneWithCorrectionOff", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonologueRig rig;
        rig.state->setSelectedMode(TranscriptionMode::cloud);
        rig.state->setCorrectionEnabled(c.correction);
        if (c.key) rig.state->setApiKey("gsk_testkey0123456789");
        rig.state->setDictionaryEnabled(c.dictionary);
        EXPECT_FALSE(rig.controller->canCorrect()) << "before any stop";
        rig.startRecording();
        // Nothing was said in this session. A finished result is what counts here, not that it has
        // text.
        rig.stopAndWaitForSave();
        EXPECT_EQ(rig.controller->canCorrect(), c.offered);
        rig.startRecording();
        EXPECT_FALSE(rig.controller->canCorrect()) << "a new start clears the last result";
        rig.stopAndWaitForSave();
    }
}

// A session of three segments, stopped and saved, with the dictionary on and one entry.
void sessionToCorrect(MonologueRig& rig) {
    // Waits for the entry to be in the store, since the correction made later reads the dictionary
    // from there.
    rig.state->transcriptStore()->saveDictionaryEntry(DictionaryEntry{Uuid::random(), "velori", "velory", true, std::nullopt,
                                                                       std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now())}).get();
    rig.state->setDictionaryEnabled(true);
    rig.startRecording();
    // The first and third segments contain the entry's word and the second does not, so a test can
    // check both a changed and an unchanged segment.
    rig.segment("we ship velori today", 0.5, 1.0);
    rig.segment("sounds good", 1.5, 2.0);
    rig.segment("velori again", 2.5, 3.0);
    rig.stopAndWaitForSave();
    ASSERT_EQ(rig.controller->mergedText(), QStringLiteral("we ship velori today sounds good velori again"));
}

TEST(MonologueController, CorrectAndSaveStoresTheCorrectedTextsAndShowsThemAsParagraphs) {
    MonologueRig rig;
    sessionToCorrect(rig);
    ASSERT_TRUE(rig.controller->canCorrect());
    rig.controller->correctAndSave();
    EXPECT_TRUE(rig.controller->isCorrecting());
    rig.controller->correctAndSave();  // a second press while one runs does nothing
    // Accepts one or more, so a second correction started by the repeated press does not hang the
    // wait. The pool and the events are then drained, and the exact count is checked.
    processEventsUntil([&] { return rig.corrections >= 1; });
    rig.app.services.pool->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.corrections, 1);
    EXPECT_FALSE(rig.controller->isCorrecting());
    EXPECT_EQ(rig.controller->errorMessage(), std::nullopt);
    EXPECT_EQ(rig.controller->mergedText(), QStringLiteral("we ship velory today\n\nsounds good\n\nvelory again"));
    EXPECT_EQ(rig.controller->lastSessionResult()->segments[0].text, "we ship velori today") << "the result is kept";

    const auto rows = rig.storedSegments(rig.controller->lastSessionResult()->sessionID);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].text, "we ship velori today");
    EXPECT_EQ(rows[0].correctedText, std::optional<std::string>("we ship velory today"));
    // A segment the dictionary leaves as it was gets no corrected text; a copy of the original is
    // not stored.
    EXPECT_EQ(rows[1].correctedText, std::nullopt);
    EXPECT_EQ(rows[2].correctedText, std::optional<std::string>("velory again"));
}

TEST(MonologueController, EveryCorrectionRejectedShowsTheSegmentsAsParagraphsAndStoresNothing) {
    MonologueRig rig;
    rig.state->setDictionaryEnabled(true);  // no entries: nothing changes
    rig.startRecording();
    rig.segment("one sentence", 0.5, 1.0);
    rig.segment("another sentence", 1.5, 2.0);
    rig.stopAndWaitForSave();
    // Before the correction the two segments are joined by a space. The blank line between them
    // afterwards is the visible sign that the correction ran, even though no word changed.
    ASSERT_EQ(rig.controller->mergedText(), QStringLiteral("one sentence another sentence"));
    rig.controller->correctAndSave();
    processEventsUntil([&] { return rig.corrections == 1; });
    EXPECT_EQ(rig.controller->mergedText(), QStringLiteral("one sentence\n\nanother sentence"));
    EXPECT_EQ(rig.controller->errorMessage(), std::nullopt);
    for (const auto& row : rig.storedSegments(rig.controller->lastSessionResult()->sessionID))
        EXPECT_EQ(row.correctedText, std::nullopt);
}

TEST(MonologueController, CorrectedTextsThatCannotBeStoredAreShownWithTheError) {
    struct Case {
        const char* name;
        std::function<void(MonologueRig&)> arrange;
    };
    const std::vector<Case> cases{
        {"updateRefused",
         [](MonologueRig& rig) {
             SQLite::Database db(rig.databasePath().string(), SQLite::OPEN_READWRITE);
             // Refuses updates and not inserts. It is added after the session has been saved, so
             // it hits the storing of the corrections alone.
             db.exec("CREATE TRIGGER refuse_corrections BEFORE UPDATE ON meeting_segments "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
         }},
        {"storeGone",
         [](MonologueRig& rig) {
             // Without a store the correction uses the dictionary the program loaded last: load
             // it (after the start-up load has ended, which may have read before the entry was
             // saved) and only then take the store away.
             rig.app.services.pool->waitForDone();
             QCoreApplication::processEvents();
             rig.state->loadUserDictionary();
             processEventsUntil([&] { return !rig.state->userDictionary().empty(); });
             // Ends just this lambda when it fails, as the assertion sits in a function of its
             // own; the test itself goes on.
             ASSERT_FALSE(rig.state->userDictionary().empty());
             rig.state->setTranscriptStore(nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonologueRig rig;
        // Held by the test because one row takes the store from the state, and the stored segments
        // are read back at the end.
        const std::shared_ptr<TranscriptStore> store = rig.state->transcriptStore();
        sessionToCorrect(rig);
        c.arrange(rig);
        rig.controller->correctAndSave();
        processEventsUntil([&] { return rig.corrections == 1; });
        EXPECT_EQ(rig.controller->errorMessage(), qtTrId("monologue.save_error"));
        // The corrected text is put on show although it could not be stored, so the user does not
        // lose it.
        EXPECT_TRUE(rig.controller->mergedText().startsWith(QStringLiteral("we ship velory today\n\n")));
        for (const auto& row : store->fetchSegments(rig.controller->lastSessionResult()->sessionID).get())
            EXPECT_EQ(row.correctedText, std::nullopt);
    }
}

TEST(MonologueController, ACorrectionRefusedByTheServiceSaysWhy) {
    MonologueRig rig;
    // The server is shared by the whole program, so the reply is set here explicitly; status 401
    // makes the service turn the request down.
    ChatServer::server().setResponder([](const velory::test::SeenChatRequest&) {
        return velory::test::ChatReply{401, R"({"error":{"message":"invalid key"}})"};
    });
    rig.state->setSelectedMode(TranscriptionMode::cloud);
    rig.state->setApiKey("gsk_testkey0123456789");
    rig.state->setCorrectionEnabled(true);
    rig.startRecording();
    rig.segment("a sentence that needs no dictionary", 0.5, 1.0);
    rig.stopAndWaitForSave();
    rig.controller->correctAndSave();
    processEventsUntil([&] { return rig.corrections == 1; });
    ASSERT_TRUE(rig.controller->errorMessage());
    // The message must tell of the refusal and not of a failed save. Its exact wording is left
    // open.
    EXPECT_NE(*rig.controller->errorMessage(), qtTrId("monologue.save_error"));
    // Proves that the error came from a request that really reached the server and not from a
    // check made before sending.
    EXPECT_GE(ChatServer::server().requestCount(), 1);
    EXPECT_EQ(rig.controller->mergedText(), QStringLiteral("a sentence that needs no dictionary"));
}

// The sound server goes away: the window and the popover say the audio is lost, with no
// error; it comes back and the microphone records again; it goes away for thirty seconds on
// the clock and the monologue is stopped with a message saying why, and what was said
// before the loss is saved.
TEST(MonologueController, ALostSoundServerIsShownWaitedForAndAfterThirtySecondsTheMonologueIsSaved) {
    MonologueRig rig;
    rig.startRecording();
    rig.segment("Before the loss.", 0, 2);

    rig.app.audio().stopServer();
    processEventsUntil([&] { return rig.controller->isAudioLost(); });
    // The same loss is visible in the state shared by the program, which has to be set and cleared
    // in step with the controller.
    EXPECT_TRUE(rig.state->sessionAudioLost());
    EXPECT_FALSE(rig.controller->showsTranscribingIndicator());
    EXPECT_TRUE(rig.controller->headerItems().audioLost);
    EXPECT_FALSE(rig.controller->headerItems().recordingIndicator);
    EXPECT_FALSE(rig.controller->errorMessage().has_value());
    EXPECT_FALSE(rig.captureOpen());

    // The server returns without the clock having moved, so the give-up time cannot have passed.
    // Capture opens again by itself, with no resume from the user.
    rig.app.audio().startServer();
    processEventsUntil([&] { return !rig.controller->isAudioLost(); });
    EXPECT_FALSE(rig.state->sessionAudioLost());
    EXPECT_TRUE(rig.captureOpen());
    EXPECT_TRUE(rig.controller->headerItems().recordingIndicator);

    rig.app.audio().stopServer();
    // The loss must have been noticed before the clock moves. Advancing first could let the time
    // pass before the waiting for the server has begun, and the monologue would then not be given
    // up.
    processEventsUntil([&] { return rig.controller->isAudioLost(); });
    rig.app.clock().advance(CaptureRecovery::kGiveUpAfter);
    processEventsUntil([&] { return !rig.saves.empty(); });
    EXPECT_EQ(rig.saves, std::vector<bool>{true});
    // The first loss showed no error because it could still be recovered from; this message
    // appears once the wait is given up, and the lost state ends with it.
    EXPECT_EQ(rig.controller->errorMessage(), qtTrId("session.audio_gave_up"));
    EXPECT_FALSE(rig.controller->isAudioLost());
    EXPECT_FALSE(rig.state->sessionAudioLost());
    const auto sessions = rig.storedSessions();
    ASSERT_EQ(sessions.size(), 1U);
    const auto segments = rig.storedSegments(sessions[0].id);
    ASSERT_EQ(segments.size(), 1U);
    EXPECT_EQ(segments[0].text, "Before the loss.");
}

// With no sound server the start says that the server is what is missing.
TEST(MonologueController, AStartWithoutASoundServerNamesTheCause) {
    MonologueRig rig;
    // Stopped before the start, so this is a session that cannot begin at all, unlike the loss
    // during recording above, which is waited out.
    rig.app.audio().stopServer();
    rig.controller->startMonologue();
    processEventsUntil([&] { return rig.controller->errorMessage().has_value(); });
    EXPECT_EQ(*rig.controller->errorMessage(), qtTrId("error.no_sound_server"));
}

}  // namespace
}  // namespace velory::app
