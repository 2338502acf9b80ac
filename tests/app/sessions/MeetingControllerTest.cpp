// The meeting window's controller over real parts: session managers on the simulated sound
// server and live recognition, the ManualClock, a real SQLite transcript store under the
// test's XDG_DATA_HOME, the simulated translation engine, and a loopback chat endpoint for
// correction. Manager callbacks are also fired straight from the test thread, as a manager's
// own threads would.
#include "velory/sessions/MeetingController.h"

#include "velory/app/AppState.h"
#include "velory/translation/LiveTranslationService.h"
#include "velory/translation/TranslationSessionBridge.h"

#include "VeloryCore/platform/simulated/SimulatedDiarizationEngine.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechAnalyzer.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/platform/simulated/SimulatedTranslationBackend.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "tests/app/AppStateTesting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/ChatCompletionServer.h"

#include <QCoreApplication>
#include <QFile>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace velory::app {
namespace {

using namespace std::chrono_literals;
using Channel = DualAudioCapture::Channel;
using Kind = SessionStateData::Kind;
using test::processEventsUntil;

constexpr AudioFormat kMono16k{16000, 1, SampleLayout::interleaved};

// Groq's chat endpoint for the whole program (read once per process).
class ChatServer final : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<velory::test::ChatCompletionServer>("/openai/v1/chat/completions");
        // The variable gets the server's url without the endpoint's path: as many characters as
        // the path has are cut from the end. It is set here because environments are set up before
        // the first test runs.
        const std::string url = server_->url();
        ::setenv("VELORY_GROQ_BASE_URL", url.substr(0, url.size() - std::string("/openai/v1/chat/completions").size()).c_str(), 1);
    }
    // The server is ended here, after the last test, instead of being left to the destruction of
    // statics at exit.
    void TearDown() override { server_.reset(); }
    static velory::test::ChatCompletionServer& server() { return *server_; }

private:
    // Static so that tests reach the server through server() without the environment object. It
    // holds a server only between SetUp and TearDown.
    static inline std::unique_ptr<velory::test::ChatCompletionServer> server_;
};
// The variable exists to make the registration run during static initialization, before main
// starts the tests. GoogleTest owns the environment from then on, so nothing here deletes it.
const auto* const kChatServer = ::testing::AddGlobalTestEnvironment(new ChatServer);

// One meeting window's controller with everything it reaches.
class MeetingRig {
public:
    // The order counts: sound devices, locales and the replaced services are in place before
    // app.start() builds the state from them, and the controller comes last because it needs that
    // state.
    explicit MeetingRig(bool withTranslation = false) {
        app.audio().addSource({1, "speakers.monitor", "Monitor of Speakers", true, kMono16k});
        app.audio().addSource({3, "mic", "Microphone", false, kMono16k});
        app.audio().setDefaultSource("mic");
        // The sink names the first source as its monitor, so the simulated desktop has one source
        // for the microphone and one for what the speakers play.
        app.audio().addSink({0, "speakers", "speakers.monitor"});
        app.audio().setDefaultSink("speakers");
        speech->setSupportedLocales({"en-US", "ja-JP"});
        speech->setInstalledLocales({"en-US", "ja-JP"});
        app.services.speechRecognition = appSpeech;
        app.services.translation = translationBackend;
        translationBackend->setAvailable(withTranslation);
        microphone->authorization = MicrophoneAuthorization::authorized;
        state = &app.start();
        // Consent is given in advance, so that requestStart goes straight to the start. The
        // consent test removes this value again.
        state->settings().setValue(MeetingController::kConsentKey, true);
        makeController();
    }
    ~MeetingRig() {
        // The bridge was built on the controller's translation service, so it goes before the
        // controller.
        bridge.reset();
        controller.reset();
        processEventsUntil([] { return true; });
        // Background work has to end before the members it may use are destroyed.
        app.services.pool->waitForDone();
    }

    void makeController() {
        MeetingController::Ports ports;
        ports.makeManager = [this](const MeetingManagerRequest& request) {
            // The request and the manager made for it are stored in the same call, so requests[n]
            // and managers[n] belong to the same meeting.
            requests.push_back(request);
            // Every meeting runs the live pipeline over simulated recognition, so the test
            // decides each segment; the request says which pipeline the window asked for.
            auto manager = MeetingSessionManager::make(
                [this](Channel) {
                    // Both channels get a transcriber on the rig's own recognition service with a
                    // fixed locale, whatever engine or language the request names. The requested
                    // choice is checked through requests instead.
                    return std::make_shared<AppleSpeechTranscriber>("en_US", speech, reservations);
                },
                SessionEnvironment{app.audio(), app.clock(), spool}, diarization->factory());
            managers.push_back(manager);
            return manager;
        };
        ports.microphonePermission = microphone;
        ports.hasScreenRecordingPermission = [this] { return screenRecordingAllowed; };
        ports.requestScreenRecordingPermission = [this] { ++screenRecordingRequests; };
        // The chooser answers inside the call, so no dialog opens and the tests can check an
        // export's outcome as soon as exportText returns. The path is nullopt until a test sets
        // one.
        ports.chooseExportFile = [this](QWidget*, const QString& name, std::function<void(std::optional<QString>)> chosen) {
            suggestedNames.push_back(name);
            chosen(exportPath);
        };
        // A fixed time makes the suggested file name predictable: 9:05:41 on 7 March 2025 gives
        // meeting_2025-03-07_0905.txt, without the seconds.
        ports.now = [] { return QDateTime(QDate(2025, 3, 7), QTime(9, 5, 41)); };
        controller = std::make_unique<MeetingController>(*state, std::move(ports));
        // The controller may have no translation service, and then there is nothing to bridge.
        if (controller->translationService())
            bridge = std::make_unique<TranslationSessionBridge>(*controller->translationService(), translationBackend);
        // These connections have no context object and last as long as the controller. The
        // destructor resets the controller while saves and corrections still exist, so the lambdas
        // cannot reach destroyed members.
        QObject::connect(controller.get(), &MeetingController::meetingSaved, [this](bool stored) {
            saves.push_back(stored);
        });
        QObject::connect(controller.get(), &MeetingController::correctionFinished, [this] { ++corrections; });
    }

    // Starts a meeting (consent given) and waits until it records.
    void startRecording() {
        // With consent given, requestStart makes the manager before it returns, so the count is
        // checked at once. The wait ends when preparing does, whatever the outcome, so a failed
        // start is reported by the last assertion instead of being waited on. An ASSERT here
        // leaves this helper, not the calling test.
        const std::size_t before = managers.size();
        controller->requestStart();
        ASSERT_EQ(managers.size(), before + 1);
        processEventsUntil([&] { return controller->meetingState().kind != Kind::preparing; });
        ASSERT_EQ(controller->meetingState().kind, Kind::recording);
    }
    // The live analyzers of the n-th meeting's channels.
    std::shared_ptr<SimulatedSpeechAnalyzer> analyzer(std::size_t meeting, Channel channel) {
        // Analyzers are counted in the order they were made, two to a meeting with the
        // microphone's first. For meeting 1 the system audio is 1 * 2 + 1 = 3. This holds as long
        // as each earlier meeting on the rig started both channels.
        return speech->waitForAnalyzer(meeting * 2 + (channel == Channel::microphone ? 0 : 1));
    }
    // A finished segment of the current meeting, shown before this returns.
    void segment(std::size_t meeting, Channel channel, const std::string& text, double start, double end) {
        // The count is taken before the segment is sent, and the wait is for one more row on show.
        // The text therefore has to be one that the controller displays.
        const std::size_t shown = controller->segments().size();
        analyzer(meeting, channel)->emit({text, start, end, true});
        processEventsUntil([&] { return controller->segments().size() > shown; });
    }
    void stopAndWaitForSave() {
        // The count is taken before the stop, so a save from an earlier meeting cannot end the
        // wait. meetingSaved also fires with false when storing failed, so this returns after
        // failures too and the caller checks saves.
        const std::size_t before = saves.size();
        controller->stopMeeting();
        processEventsUntil([&] { return saves.size() > before; });
    }
    std::vector<MeetingSession> storedSessions() {
        // get() blocks until the store has answered, so the tests read the database as it stands
        // at that moment.
        return state->transcriptStore()->fetchSessions(std::string(MeetingSession::sourceTypeMeeting), 100).get();
    }
    std::vector<MeetingSegment> storedSegments(const Uuid& id) { return state->transcriptStore()->fetchSegments(id).get(); }
    // Tests open this file through a connection of their own to add triggers that make the store's
    // writes fail.
    std::filesystem::path databasePath() const { return app.folder() / "data" / "velory" / "transcripts.db"; }
    bool captureOpen() {
        for (const auto& stream : app.audio().openedStreams())
            if (stream.open) return true;
        return false;
    }
    // Applies callbacks the test fired itself.
    static void deliverQueued() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

    // Declared first and so destroyed last: state points into it, and the controller works on it.
    test::TestApp app;
    velory::test::TempDir spoolDir;
    // Initialized from spoolDir, which therefore has to stay above it.
    std::filesystem::path spool = spoolDir / "spool";
    // The app asks this service whether live recognition is available, while the rig's managers
    // transcribe with the one below. A test can therefore make live recognition unavailable to the
    // app and still produce segments.
    std::shared_ptr<SimulatedSpeechRecognitionService> appSpeech = std::make_shared<SimulatedSpeechRecognitionService>();
    std::shared_ptr<SimulatedSpeechRecognitionService> speech = std::make_shared<SimulatedSpeechRecognitionService>();
    // Built from speech, so it has to follow it.
    std::shared_ptr<SpeechLocaleReservations> reservations = std::make_shared<SpeechLocaleReservations>(speech);
    std::shared_ptr<SimulatedDiarizationEngine> diarization = SimulatedDiarizationEngine::make();
    std::shared_ptr<SimulatedTranslationBackend> translationBackend = SimulatedTranslationBackend::make();
    std::shared_ptr<velory::test::FakeMicrophonePermission> microphone =
        std::make_shared<velory::test::FakeMicrophonePermission>();
    bool screenRecordingAllowed = true;
    int screenRecordingRequests = 0;
    std::optional<QString> exportPath;
    std::vector<QString> suggestedNames;
    AppState* state = nullptr;
    std::vector<MeetingManagerRequest> requests;
    // Shared ownership keeps a replaced manager alive, so that a test can still fire its callbacks
    // after the next meeting has begun.
    std::vector<std::shared_ptr<MeetingSessionManager>> managers;
    std::vector<bool> saves;
    int corrections = 0;
    std::unique_ptr<MeetingController> controller;
    std::unique_ptr<TranslationSessionBridge> bridge;
};

TEST(MeetingController, ConsentIsAskedUntilConfirmedAndThenNeverAgain) {
    MeetingRig rig;
    // Undoes the consent that the rig gives in advance.
    rig.state->settings().remove(MeetingController::kConsentKey);

    rig.controller->requestStart();
    EXPECT_TRUE(rig.controller->showConsentNotice());
    EXPECT_TRUE(rig.managers.empty());
    rig.controller->cancelConsent();
    EXPECT_FALSE(rig.controller->showConsentNotice());
    EXPECT_TRUE(rig.managers.empty());
    // A cancel stores nothing at all, not even a refusal, which is why the next start asks again.
    EXPECT_FALSE(rig.state->settings().value(MeetingController::kConsentKey));

    rig.controller->requestStart();
    EXPECT_TRUE(rig.controller->showConsentNotice()) << "asked again after a cancel";
    // Confirming both stores the consent and starts the meeting: the manager appears without
    // another requestStart.
    rig.controller->confirmConsent();
    EXPECT_EQ(rig.managers.size(), 1U);
    EXPECT_EQ(rig.state->settings().value(MeetingController::kConsentKey), SettingsStore::Value(true));
    processEventsUntil([&] { return rig.controller->meetingState().kind == Kind::recording; });
    rig.stopAndWaitForSave();

    // The stored consent is enough now: the second manager is made without the notice.
    rig.controller->requestStart();
    EXPECT_FALSE(rig.controller->showConsentNotice());
    EXPECT_EQ(rig.managers.size(), 2U);
    processEventsUntil([&] { return rig.controller->meetingState().kind == Kind::recording; });
    rig.stopAndWaitForSave();
}

TEST(MeetingController, StartActsOnlyFromIdleOrError) {
    struct Case {
        const char* name;
        std::function<void(MeetingRig&)> reach;
        bool starts;
    };
    // Each row brings a new rig into one state and says whether another request may start a
    // meeting from there. From recording the count of managers stays at 1; from error it goes from
    // 1 to 2.
    const std::vector<Case> cases{
        {"preparing",
         [](MeetingRig& rig) {
             rig.microphone->authorization = MicrophoneAuthorization::notDetermined;
             // A deferred permission keeps its answer in pending, which holds the controller in
             // its preparing state for as long as the test needs.
             rig.microphone->deferred = true;
             rig.controller->requestStart();
         },
         false},
        {"recording", [](MeetingRig& rig) { rig.startRecording(); }, false},
        {"paused",
         [](MeetingRig& rig) {
             rig.startRecording();
             rig.controller->pauseMeeting();
             processEventsUntil([&] { return rig.controller->meetingState().kind == Kind::paused; });
         },
         false},
        {"stopping",
         [](MeetingRig& rig) {
             rig.startRecording();
             // As the manager reports it when its stop begins.
             rig.managers.back()->onStateChanged(MeetingSessionManager::SessionState::stopping());
             // The controller changes its state only when the queued call runs, so without this
             // the case would still be in its recording state.
             MeetingRig::deliverQueued();
         },
         false},
        {"error",
         [](MeetingRig& rig) {
             rig.startRecording();
             // The error is reported by hand, because the simulated capture goes on working.
             rig.managers.back()->onStateChanged(MeetingSessionManager::SessionState::error("lost"));
             MeetingRig::deliverQueued();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingRig rig;
        c.reach(rig);
        const std::size_t before = rig.managers.size();
        // Kept to show that a refused request leaves the state as it was, besides making no
        // manager.
        const auto state = rig.controller->meetingState();
        rig.controller->requestStart();
        EXPECT_EQ(rig.managers.size(), before + (c.starts ? 1 : 0));
        if (!c.starts) {
            EXPECT_EQ(rig.controller->meetingState(), state);
        }
        // A permission request left open would keep the meeting preparing and the wait below would
        // not end. Answering with a refusal ends the start.
        if (rig.microphone->pending) rig.microphone->pending(false);
        processEventsUntil([&] { return rig.controller->meetingState().kind != Kind::preparing; });
        // A meeting that did get going is stopped and saved before its rig is destroyed.
        if (rig.controller->isRunning()) rig.stopAndWaitForSave();
    }
}

TEST(MeetingController, FailedStartsShowTheirReasonAndEndIdle) {
    struct Case {
        const char* name;
        std::function<void(MeetingRig&)> arrange;
        // Where a row gives no text, the test accepts any message and just requires that there is
        // one.
        QString shown;
        bool managerMade;
    };
    const std::vector<Case> cases{
        {"microphoneRefused",
         [](MeetingRig& rig) { rig.microphone->authorization = MicrophoneAuthorization::denied; },
         qtTrId("error.mic_permission_denied"), true},
        {"screenRecordingRefused", [](MeetingRig& rig) { rig.screenRecordingAllowed = false; },
         qtTrId("error.screen_permission_required"), true},
        {"localModelNotDownloaded",
         [](MeetingRig& rig) { rig.state->setSelectedMode(TranscriptionMode::local); },
         QString(), true},
        {"captureCannotStart",
         [](MeetingRig& rig) { rig.app.audio().failOpens(1, "no device"); },
         QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingRig rig;
        c.arrange(rig);
        rig.controller->requestStart();
        EXPECT_EQ(rig.managers.size(), c.managerMade ? 1U : 0U);
        // A manager that fails to start reports its error state before its start returns; the
        // preparation's end (message shown, idle) comes after it.
        processEventsUntil([&] {
            // Both conditions are needed: the error state alone would end a wait for the end of
            // preparing before the message is there and the controller is idle again.
            return rig.controller->errorMessage().has_value() &&
                   rig.controller->meetingState().kind != Kind::preparing;
        });
        EXPECT_EQ(rig.controller->meetingState().kind, Kind::idle);
        ASSERT_TRUE(rig.controller->errorMessage());
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(*rig.controller->errorMessage(), c.shown);
        }
        EXPECT_TRUE(rig.controller->segments().empty());
        // A start that fails part of the way must not leave a channel's stream open.
        EXPECT_FALSE(rig.captureOpen());
        // The missing screen permission is also requested from the system, and one failed start
        // asks a single time.
        if (std::string(c.name) == "screenRecordingRefused") {
            EXPECT_EQ(rig.screenRecordingRequests, 1);
        }
    }
}

TEST(MeetingController, TheLiveTranscriberSettingRunsChunkedWhisperWhereThereIsNoTranscriber) {
    MeetingRig rig;
    // Only the app's service becomes unavailable. The rig's managers use the other one, so the
    // meeting still records.
    rig.appSpeech->setAvailable(false);
    rig.state->setMeetingEngine(LiveEngineKind::appleNative);
    rig.startRecording();
    ASSERT_EQ(rig.requests.size(), 1U);
    // The setting still names the live transcriber, and the engine is replaced for this request.
    EXPECT_EQ(rig.requests[0].engine, LiveEngineKind::whisperChunked);
    EXPECT_EQ(rig.requests[0].chunkDuration, 10.0);
    EXPECT_TRUE(rig.requests[0].provider);
    EXPECT_EQ(rig.controller->activeEngine(), LiveEngineKind::whisperChunked);
    EXPECT_TRUE(rig.controller->showsTranscribingIndicator());
    rig.stopAndWaitForSave();

    // The setting is not touched between the meetings. That the second request names the live
    // engine shows that availability is judged anew at each start.
    rig.appSpeech->setAvailable(true);
    rig.startRecording();
    EXPECT_EQ(rig.requests[1].engine, LiveEngineKind::appleNative);
    EXPECT_FALSE(rig.controller->showsTranscribingIndicator());
    rig.stopAndWaitForSave();
}

TEST(MeetingController, EngineFailuresFollowTheErrorRule) {
    struct Case {
        const char* name;
        LiveEngineKind engine;
        // One letter for each step, carried out from left to right by the loop below.
        std::string events;  // f: a failure, s: a segment, x: stop
        std::optional<QString> shown;
    };
    // With chunked recognition a message appears from the third failure in a row, and a segment
    // sets the count back to zero. In "ffsff" the count goes 1, 2, 0, 1, 2, so nothing is shown. A
    // stop brings up a failure that was still held back, as in "ffx". Live recognition shows its
    // first failure at once.
    const std::vector<Case> cases{
        {"chunkedTwoFailuresASegmentTwoMore", LiveEngineKind::whisperChunked, "ffsff", std::nullopt},
        {"chunkedThirdFailureInARow", LiveEngineKind::whisperChunked, "fff", QStringLiteral("failure 3")},
        {"chunkedLaterFailuresReplace", LiveEngineKind::whisperChunked, "ffff", QStringLiteral("failure 4")},
        {"chunkedSegmentResets", LiveEngineKind::whisperChunked, "ffsf", std::nullopt},
        {"chunkedStopShowsUnshown", LiveEngineKind::whisperChunked, "ffx", QStringLiteral("failure 2")},
        {"chunkedStopAfterASegmentShowsNothing", LiveEngineKind::whisperChunked, "ffsx", std::nullopt},
        {"liveFirstFailure", LiveEngineKind::appleNative, "f", QStringLiteral("failure 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingRig rig;
        rig.appSpeech->setAvailable(c.engine == LiveEngineKind::appleNative);
        rig.state->setMeetingEngine(c.engine);
        rig.startRecording();
        const auto manager = rig.managers.back();
        int failures = 0;
        // Start time of the next segment; each one lasts a second and begins where the last ended.
        double at = 0;
        for (char event : c.events) {
            if (event == 'f') {
                // The number runs on through the whole case and is not reset by a segment, so the
                // message tells exactly which failure is on show. Delivering each one at once
                // keeps failures and segments in the order of the letters.
                manager->onError(std::make_exception_ptr(std::runtime_error("failure " + std::to_string(++failures))));
                MeetingRig::deliverQueued();
            } else if (event == 's') {
                rig.segment(0, Channel::microphone, "words", at, at + 1);
                at += 1;
            } else {
                rig.stopAndWaitForSave();
            }
        }
        // Checked before the stop below, because a stop may itself show a failure that was held
        // back: after "ffsff" two of them are still waiting.
        EXPECT_EQ(rig.controller->errorMessage(), c.shown);
        if (rig.controller->isRunning()) rig.stopAndWaitForSave();
    }
}

TEST(MeetingController, StopSavesTheMeetingInTheStore) {
    // Longer than a title may be: the title keeps the first 50 characters.
    const std::string long120(120, 'a');
    struct Case {
        const char* name;
        std::vector<std::tuple<Channel, std::string, double>> segments;
        LiveEngineKind engine;
        std::string whisperLanguage;
        std::string appleLocale;
        std::optional<std::string> title;
        std::string languageCode;
    };
    // The title comes from the first segment, and without segments there is none. Its length
    // counts characters as a reader sees them: the waving hand with its skin tone is two code
    // points but one character, which leaves room for 49 letters. The language is the Whisper
    // setting for the chunked engine and the locale's language part for the live one, so ja-JP
    // gives ja and yue-CN gives yue.
    const std::vector<Case> cases{
        {"noSegments", {}, LiveEngineKind::whisperChunked, "", "ja-JP", std::nullopt, ""},
        {"longFirstSegment", {{Channel::microphone, long120, 0.5}}, LiveEngineKind::whisperChunked, "en", "ja-JP",
         std::string(50, 'a'), "en"},
        {"emojiCountsOnce",
         {{Channel::microphone, "👋🏽" + std::string(60, 'b'), 0.5}},
         LiveEngineKind::whisperChunked, "", "ja-JP", "👋🏽" + std::string(49, 'b'), ""},
        {"shortFirstSegment", {{Channel::systemAudio, "ten chars!", 0.5}}, LiveEngineKind::appleNative, "", "ja-JP",
         "ten chars!", "ja"},
        {"threeLetterLanguage", {{Channel::microphone, "hello", 0.5}}, LiveEngineKind::appleNative, "", "yue-CN",
         "hello", "yue"},
        {"bothChannels",
         {{Channel::systemAudio, "first", 0.2}, {Channel::microphone, "second", 1.0}, {Channel::systemAudio, "third", 2.0}},
         LiveEngineKind::whisperChunked, "ja", "ja-JP", "first", "ja"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingRig rig;
        // Live recognition is offered just to the rows that use it, so the engine that runs is the
        // one the row names.
        rig.appSpeech->setAvailable(c.engine == LiveEngineKind::appleNative);
        rig.state->setMeetingEngine(c.engine);
        rig.state->setLiveWhisperLanguage(c.whisperLanguage);
        rig.state->setAppleSpeechLocaleID(c.appleLocale);
        rig.startRecording();
        // Each segment is on show before the next is sent, so the rows' order is settled by the
        // time of the stop.
        for (const auto& [channel, text, start] : c.segments) rig.segment(0, channel, text, start, start + 0.5);
        rig.controller->stopMeeting();
        // The language was taken at the start: later choices do not change this meeting.
        rig.state->setLiveWhisperLanguage("de");
        // The save is still under way here. A controller that read the settings while saving would
        // store de or fr instead of the row's language.
        rig.state->setAppleSpeechLocaleID("fr-FR");
        processEventsUntil([&] { return !rig.saves.empty(); });
        ASSERT_EQ(rig.saves, std::vector<bool>{true});
        EXPECT_EQ(rig.controller->errorMessage(), std::nullopt);

        const auto sessions = rig.storedSessions();
        ASSERT_EQ(sessions.size(), 1U);
        const auto& result = *rig.controller->lastSessionResult();
        EXPECT_EQ(sessions[0].id, result.sessionID);
        EXPECT_EQ(sessions[0].title, c.title);
        EXPECT_EQ(sessions[0].segmentCount, static_cast<std::int64_t>(c.segments.size()));
        EXPECT_EQ(sessions[0].sourceType, "meeting");
        // The stored duration is in seconds and may differ from the span between the result's two
        // times by at most 2 milliseconds.
        EXPECT_NEAR(sessions[0].durationSeconds, std::chrono::duration<double>(result.endedAt - result.startedAt).count(), 0.002);

        const auto rows = rig.storedSegments(result.sessionID);
        ASSERT_EQ(rows.size(), c.segments.size());
        std::vector<std::string> texts;
        // The stored sequence has to run from 0 without gaps, and its order has to match the
        // result's segments, whose channel decides the label.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].sequenceIndex, static_cast<std::int64_t>(i));
            EXPECT_EQ(rows[i].languageCode, c.languageCode);
            EXPECT_EQ(rows[i].speakerLabel, result.segments[i].channel == Channel::microphone ? "You" : "Remote");
            EXPECT_FALSE(rows[i].translatedText);
            EXPECT_FALSE(rows[i].correctedText);
            texts.push_back(rows[i].text);
        }
        // The one row that mixes channels: its segments start at 0.2, 1.0 and 2.0, and both
        // channels have to end up in one sequence in that order.
        if (std::string(c.name) == "bothChannels") {
            EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third"}));
        }
        // The window shows the stored labels, not the live localized names.
        for (const DisplaySegment& row : rig.controller->segments())
            EXPECT_TRUE(row.speakerLabel == "You" || row.speakerLabel == "Remote");
        EXPECT_EQ(rig.controller->meetingState().kind, Kind::idle);
    }
}

TEST(MeetingController, DiarizedLabelsAreShownAndStored) {
    MeetingRig rig;
    // The first scripted result has two speakers, one from 0 to 1 and one from 1 to 2. The
    // microphone segments below fall inside one span each, at 0.2 to 0.9 and 1.2 to 1.9.
    rig.diarization->setScript({DiarizationResult{2, {{0, 1, {0}}, {1, 2, {1}}}}, DiarizationResult{}});
    rig.startRecording();
    rig.segment(0, Channel::microphone, "one", 0.2, 0.9);
    rig.segment(0, Channel::microphone, "two", 1.2, 1.9);
    rig.stopAndWaitForSave();
    std::vector<QString> shown;
    for (const DisplaySegment& row : rig.controller->segments()) shown.push_back(row.speakerLabel);
    std::vector<std::string> stored;
    for (const auto& row : rig.storedSegments(rig.controller->lastSessionResult()->sessionID)) stored.push_back(row.speakerLabel);
    ASSERT_EQ(shown.size(), 2U);
    // The labels are compared with each other and not with fixed names, so the test holds whatever
    // wording the labels use: the window and the store have to agree.
    EXPECT_EQ(stored, (std::vector<std::string>{shown[0].toStdString(), shown[1].toStdString()}));
}

TEST(MeetingController, AFailedInsertStoresNothingOfTheMeetingAndSaysSo) {
    MeetingRig rig;
    {
        // The rig has already started the app, so the database and its tables exist. The block
        // closes this extra connection before the meeting writes to the same file.
        SQLite::Database db(rig.databasePath().string(), SQLite::OPEN_READWRITE);
        // sequenceIndex counts from 0, so the third row is refused after two were accepted. The
        // store must then take back those two and the session's own row, which is what the last
        // two checks look for.
        db.exec("CREATE TRIGGER refuse_third BEFORE INSERT ON meeting_segments WHEN NEW.sequenceIndex = 2 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    rig.startRecording();
    // Four segments place the refused one in the middle, with rows before and after it.
    for (int i = 0; i < 4; ++i) rig.segment(0, Channel::microphone, "part " + std::to_string(i), i, i + 0.5);
    // The sink listens during the stop and the save, where the refusal has to be logged.
    auto capture = std::make_shared<log::CaptureLogSink>();
    log::addSink(capture);
    rig.stopAndWaitForSave();
    log::removeSink(capture);
    EXPECT_EQ(rig.saves, std::vector<bool>{false});
    EXPECT_EQ(rig.controller->errorMessage(), qtTrId("meeting.save_error"));
    EXPECT_TRUE(capture->contains("refused")) << "the log keeps why the meeting was not saved";
    EXPECT_TRUE(rig.storedSessions().empty());
    // The result stays available after a failed save, so its session id can be used to look for
    // stray segments.
    EXPECT_TRUE(rig.storedSegments(rig.controller->lastSessionResult()->sessionID).empty());
}

TEST(MeetingController, NoStoreSaysTheMeetingWasNotSaved) {
    MeetingRig rig;
    // A missing store counts as a failed save: the meeting still runs and stops, and the end is
    // reported with false and the same message as a refused insert.
    rig.state->setTranscriptStore(nullptr);
    rig.startRecording();
    rig.segment(0, Channel::microphone, "hello", 0, 1);
    rig.stopAndWaitForSave();
    EXPECT_EQ(rig.saves, std::vector<bool>{false});
    EXPECT_EQ(rig.controller->errorMessage(), qtTrId("meeting.save_error"));
}

TEST(MeetingController, StopActsOnceAndSavesOneSession) {
    MeetingRig rig;
    rig.startRecording();
    rig.segment(0, Channel::microphone, "hello", 0, 1);
    rig.controller->stopMeeting();
    // No event runs between these calls, so the first stop has to change the state at once for the
    // other three to be ignored.
    rig.controller->stopMeeting();
    rig.controller->pauseMeeting();
    rig.controller->resumeMeeting();
    processEventsUntil([&] { return !rig.saves.empty(); });
    rig.controller->stopMeeting();  // idle now: the same manager is not stopped again
    // Waiting for the pool and then running the events gives a second save, if one had been
    // started, the chance to show up before the saves are counted.
    rig.app.services.pool->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.saves, std::vector<bool>{true});
    ASSERT_EQ(rig.storedSessions().size(), 1U);
    EXPECT_EQ(rig.storedSessions()[0].segmentCount, 1);
}

TEST(MeetingController, LateCallbacksOfAReplacedManagerChangeNothing) {
    MeetingRig rig;
    rig.startRecording();
    const auto first = rig.managers.back();
    rig.stopAndWaitForSave();
    rig.startRecording();
    const auto segmentsBefore = rig.controller->segments().size();
    // Each kind of callback is fired once, except for the errors: three in a row would show a
    // message under the chunked engine's rule as well as the live one's. The checks below cover
    // the state, the rows, the volatile text, the countdown and the message in turn.
    first->onStateChanged(MeetingSessionManager::SessionState::idle());
    first->onSegmentReady(TranscribedSegment{7, 0, 1, "late", Channel::microphone, std::nullopt});
    first->onVolatileUpdate(Channel::microphone, "late volatile");
    first->onStopProgress(5);
    for (int i = 0; i < 3; ++i) first->onError(std::make_exception_ptr(std::runtime_error("late")));
    // Run before the checks, since callbacks still waiting in the queue would make them pass
    // without proving anything.
    MeetingRig::deliverQueued();
    EXPECT_EQ(rig.controller->meetingState().kind, Kind::recording);
    EXPECT_EQ(rig.controller->segments().size(), segmentsBefore);
    EXPECT_TRUE(rig.controller->volatileTexts().empty());
    EXPECT_EQ(rig.controller->stopRemaining(), std::nullopt);
    EXPECT_EQ(rig.controller->errorMessage(), std::nullopt);
    rig.stopAndWaitForSave();
}

TEST(MeetingController, AHeldCloseStopsSavesAndThenLetsTheWindowGo) {
    MeetingRig rig;
    rig.startRecording();
    rig.segment(0, Channel::systemAudio, "said before closing", 0, 1);
    int closeReady = 0;
    QObject::connect(rig.controller.get(), &MeetingController::closeReady, [&] { ++closeReady; });
    // True tells the window to stay open for now. The call also begins the stop itself, and
    // closeReady reports when the window may close.
    EXPECT_TRUE(rig.controller->holdClose());
    processEventsUntil([&] { return closeReady == 1; });
    // Read right after closeReady, so the save has to be finished by the time that signal is sent.
    EXPECT_EQ(rig.saves, std::vector<bool>{true});
    EXPECT_FALSE(rig.captureOpen());
    ASSERT_EQ(rig.storedSessions().size(), 1U);
    EXPECT_FALSE(rig.controller->holdClose()) << "idle: nothing to hold";

    // A failed save keeps the window.
    rig.state->setTranscriptStore(nullptr);
    rig.startRecording();
    // The meeting has no segments and no store, so its save ends with false.
    EXPECT_TRUE(rig.controller->holdClose());
    processEventsUntil([&] { return rig.saves.size() == 2; });
    // One more round of events, so that a closeReady sent after the failed save would be counted
    // by the next check.
    QCoreApplication::processEvents();
    // Still 1, from the first close: the window stays open so that the user can see that the
    // meeting was not saved.
    EXPECT_EQ(closeReady, 1);
    EXPECT_EQ(rig.controller->errorMessage(), qtTrId("meeting.save_error"));
}

TEST(MeetingController, ExportWritesTheRowsOnShow) {
    velory::test::TempDir dir;
    MeetingRig rig;
    EXPECT_EQ(rig.controller->exportFileName(), QStringLiteral("meeting_2025-03-07_0905.txt"));

    // No rows: an empty file.
    rig.exportPath = QString::fromStdString((dir / "empty.txt").string());
    // Exporting without rows still creates the file, which is what lets it be opened below.
    rig.controller->exportText();
    QFile empty(*rig.exportPath);
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_TRUE(empty.readAll().isEmpty());

    // While recording: the live rows with their localized names.
    rig.startRecording();
    // The two start times try both forms of the time stamp. 75.4 loses its fraction and gives
    // 1:15; 3725 is 3600 + 2 * 60 + 5 and gives 1:02:05, with the hour written because there is
    // one.
    rig.segment(0, Channel::microphone, "hello", 75.4, 76);
    rig.segment(0, Channel::systemAudio, "ça va", 3725, 3726);
    rig.exportPath = QString::fromStdString((dir / "live.txt").string());
    rig.controller->exportText();
    QFile live(*rig.exportPath);
    ASSERT_TRUE(live.open(QIODevice::ReadOnly));
    const QByteArray bytes = live.readAll();
    // These three bytes are the UTF-8 byte order mark; the file has to begin with the text itself.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(QString::fromUtf8(bytes), QStringLiteral("[1:15] %1: hello\n\n[1:02:05] %2: ça va\n\n")
                                            .arg(qtTrId("meeting.speaker_you"), qtTrId("meeting.speaker_remote")));
    EXPECT_EQ(rig.suggestedNames.back(), QStringLiteral("meeting_2025-03-07_0905.txt"));
    rig.stopAndWaitForSave();
}

TEST(MeetingController, AFailedExportSaysSoAndLeavesNoPartialFile) {
    velory::test::TempDir dir;
    MeetingRig rig;
    rig.startRecording();
    // Far more text than the 8 bytes allowed further down, so the second export cannot finish.
    rig.segment(0, Channel::microphone, std::string(4096, 'x'), 0, 1);
    rig.stopAndWaitForSave();
    std::vector<bool> finished;
    QObject::connect(rig.controller.get(), &MeetingController::exportFinished, [&](bool written) {
        finished.push_back(written);
    });

    // The folder does not exist, so the file cannot be opened, and the export must not create the
    // folder.
    rig.exportPath = QString::fromStdString((dir / "missing" / "meeting.txt").string());
    rig.controller->exportText();
    EXPECT_EQ(finished, std::vector<bool>{false});
    EXPECT_TRUE(rig.controller->errorMessage());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    // A file size limit cuts the write short.
    rig.controller->dismissError();
    rig.exportPath = QString::fromStdString((dir / "limited.txt").string());
    // By default this signal ends the process when a write passes the limit. With it ignored, the
    // write fails with an error that the export can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limited.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    rig.controller->exportText();
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the signal's handling apply to the whole process, so both are put back before
    // anything is checked.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(finished, (std::vector<bool>{false, false}));
    EXPECT_TRUE(rig.controller->errorMessage());
    // The folder held nothing before the two exports and must be empty now, which also rules out a
    // temporary file left under another name.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ADD_FAILURE() << "left behind: " << entry.path() << " of " << std::filesystem::file_size(entry.path()) << " bytes";
}


// Translation on, into German; the session comes from the bridge.
LiveTranslationService& translateIntoGerman(MeetingRig& rig) {
    // Needs a rig made with translation, since the service is used without a check for null.
    LiveTranslationService& service = *rig.controller->translationService();
    service.configure(QStringLiteral("de"), QStringLiteral("en"));
    // Segments sent before the session is active might be handled differently, so the callers
    // record only after this wait.
    processEventsUntil([&] { return service.hasActiveSession(); });
    return service;
}

// Runs the event loop while the manual clock moves on, until `done`.
template <typename Done>
void advanceUntil(MeetingRig& rig, Done done) {
    while (!done()) {
        // The app's time limits run on the manual clock and do not pass by themselves. Each round
        // moves it on by 200 ms and then gives the event loop up to 20 ms of real time to act on
        // that.
        rig.app.clock().advance(200ms);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TEST(MeetingController, TranslationsAreSavedWithTheirSegmentsOrLeftOutAfterTheWait) {
    MeetingRig rig(true);
    LiveTranslationService& service = translateIntoGerman(rig);
    rig.startRecording();
    rig.segment(0, Channel::microphone, "hello", 0.5, 1.0);
    // The first translation has to be there before the backend starts to hold them back. The key
    // is the channel and the segment's index on it.
    processEventsUntil([&] { return service.translation({Channel::microphone, 0}).has_value(); });
    rig.translationBackend->holdTranslations(true);
    rig.segment(0, Channel::systemAudio, "never translated", 1.5, 2.0);
    rig.controller->stopMeeting();
    // The result is set when the recording ends, while the save is still waiting. That gap is what
    // the next check looks at.
    processEventsUntil([&] { return rig.controller->lastSessionResult().has_value(); });
    EXPECT_TRUE(rig.saves.empty()) << "the save waits for the missing translation";
    // The manual clock has stood still until now, so it is this advance that brings the wait for
    // the missing translation to its end.
    advanceUntil(rig, [&] { return !rig.saves.empty(); });
    rig.translationBackend->holdTranslations(false);

    const auto rows = rig.storedSegments(rig.controller->lastSessionResult()->sessionID);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].translatedText, std::optional<std::string>("[de] hello"));
    EXPECT_EQ(rows[0].translationLanguage, std::optional<std::string>("de"));
    // A segment that got no translation is saved all the same, with neither a text nor a language.
    EXPECT_EQ(rows[1].translatedText, std::nullopt);
    EXPECT_EQ(rows[1].translationLanguage, std::nullopt);
}

TEST(MeetingController, AMeetingStartedDuringTheTranslationWaitKeepsItsTranslationsToItself) {
    MeetingRig rig(true);
    LiveTranslationService& service = translateIntoGerman(rig);
    rig.startRecording();
    // Held back before the segment is sent, so the first meeting goes into its save without a
    // translation.
    rig.translationBackend->holdTranslations(true);
    rig.segment(0, Channel::microphone, "first meeting", 0.5, 1.0);
    rig.controller->stopMeeting();
    processEventsUntil([&] { return rig.controller->lastSessionResult().has_value(); });
    // Copied now, because the next start clears the last result.
    const Uuid first = rig.controller->lastSessionResult()->sessionID;

    // The next meeting's first segment has the same key, and its translation arrives.
    rig.startRecording();
    // From here on translations arrive again while the first meeting's save is still waiting.
    rig.translationBackend->holdTranslations(false);
    rig.segment(1, Channel::microphone, "second meeting", 0.5, 1.0);
    processEventsUntil([&] { return service.translation({Channel::microphone, 0}).has_value(); });
    advanceUntil(rig, [&] { return !rig.saves.empty(); });

    const auto rows = rig.storedSegments(first);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].text, "first meeting");
    // The key of microphone segment 0 now leads to "[de] second meeting". Had the first meeting's
    // save looked it up by that key alone, it would have stored the other meeting's words.
    EXPECT_EQ(rows[0].translatedText, std::nullopt);
    rig.stopAndWaitForSave();
    const auto second = rig.storedSegments(rig.controller->lastSessionResult()->sessionID);
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(second[0].translatedText, std::optional<std::string>("[de] second meeting"));
}

TEST(MeetingController, CanCorrectFollowsTheLastResultAndTheSettings) {
    struct Case {
        const char* name;
        bool correction;
        bool key;
        bool dictionary;
        bool offered;
    };
    // Either way of correcting is enough on its own. The first needs both its setting and an API
    // key, so the setting alone offers nothing; the dictionary works without a key.
    const std::vector<Case> cases{
        {"nothingOn", false, false, false, false},
        {"correctionOnWithoutKey", true, false, false, false},
        {"correctionOnAndAvailable", true, true, false, true},
        {"dictionaryOn", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingRig rig;
        // The same mode for all rows, so that what differs is the three settings of the row.
        rig.state->setSelectedMode(TranscriptionMode::cloud);
        rig.state->setCorrectionEnabled(c.correction);
        if (c.key) rig.state->setApiKey("gsk_testkey0123456789");
        rig.state->setDictionaryEnabled(c.dictionary);
        EXPECT_FALSE(rig.controller->canCorrect()) << "no result yet";
        rig.startRecording();
        rig.stopAndWaitForSave();
        // The meeting had no segments: a finished result is enough for the offer.
        EXPECT_EQ(rig.controller->canCorrect(), c.offered);
        rig.startRecording();
        EXPECT_FALSE(rig.controller->canCorrect()) << "a new start clears the last result";
        rig.stopAndWaitForSave();
    }
}

// A meeting of three segments, stopped and saved, with the dictionary on and one entry.
void meetingToCorrect(MeetingRig& rig) {
    // get() waits until the entry is stored, so it is there when the correction reads the
    // dictionary. The first and third segments below contain "velori" and the second does not, so
    // that one has nothing to correct.
    rig.state->transcriptStore()->saveDictionaryEntry(DictionaryEntry{Uuid::random(), "velori", "velory", true, std::nullopt,
                                                                       std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now())}).get();
    rig.state->setDictionaryEnabled(true);
    rig.startRecording();
    rig.segment(0, Channel::microphone, "we ship velori today", 0.5, 1.0);
    rig.segment(0, Channel::systemAudio, "sounds good", 1.5, 2.0);
    rig.segment(0, Channel::microphone, "velori again", 2.5, 3.0);
    rig.stopAndWaitForSave();
}

TEST(MeetingController, CorrectAndSaveStoresTheCorrectedTextsBesideTheOriginals) {
    MeetingRig rig;
    meetingToCorrect(rig);
    ASSERT_TRUE(rig.controller->canCorrect());
    rig.controller->correctAndSave();
    EXPECT_TRUE(rig.controller->isCorrecting());
    // Ignored because isCorrecting() is already true when the first call returns, before any event
    // has run.
    rig.controller->correctAndSave();  // a second press while one runs does nothing
    processEventsUntil([&] { return rig.corrections >= 1; });
    // A second correction, had one been started, would finish during this wait and raise the count
    // above 1.
    rig.app.services.pool->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.corrections, 1);
    EXPECT_FALSE(rig.controller->isCorrecting());
    EXPECT_EQ(rig.controller->errorMessage(), std::nullopt);

    std::vector<QString> shown;
    for (const DisplaySegment& row : rig.controller->segments()) shown.push_back(row.text);
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("we ship velory today"), QStringLiteral("sounds good"),
                                           QStringLiteral("velory again")}));
    const auto rows = rig.storedSegments(rig.controller->lastSessionResult()->sessionID);
    ASSERT_EQ(rows.size(), 3U);
    // The original stays in the text column, and the corrected version goes into a column of its
    // own.
    EXPECT_EQ(rows[0].text, "we ship velori today");
    EXPECT_EQ(rows[0].correctedText, std::optional<std::string>("we ship velory today"));
    // A text that the correction leaves unchanged is not stored a second time.
    EXPECT_EQ(rows[1].correctedText, std::nullopt);
    EXPECT_EQ(rows[2].correctedText, std::optional<std::string>("velory again"));
}

TEST(MeetingController, CorrectedTextsThatCannotBeStoredAreShownWithTheError) {
    MeetingRig rig;
    meetingToCorrect(rig);
    {
        // The trigger is added after the meeting was saved and reacts to updates, so the rows are
        // there and just the corrected texts are refused.
        SQLite::Database db(rig.databasePath().string(), SQLite::OPEN_READWRITE);
        db.exec("CREATE TRIGGER refuse_corrections BEFORE UPDATE ON meeting_segments "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    rig.controller->correctAndSave();
    processEventsUntil([&] { return rig.corrections == 1; });
    EXPECT_EQ(rig.controller->errorMessage(), qtTrId("meeting.save_error"));
    // The corrected text stays on show although it could not be stored, so the user does not lose
    // it; the message says that the store lacks it.
    EXPECT_EQ(rig.controller->segments()[0].text, QStringLiteral("we ship velory today"));
    for (const auto& row : rig.storedSegments(rig.controller->lastSessionResult()->sessionID))
        EXPECT_EQ(row.correctedText, std::nullopt);
}

TEST(MeetingController, ACorrectionRefusedByTheServiceSaysWhy) {
    MeetingRig rig;
    // The server answers as a chat service does when it rejects the key, with status 401 and a
    // JSON message.
    ChatServer::server().setResponder([](const velory::test::SeenChatRequest&) {
        return velory::test::ChatReply{401, R"({"error":{"message":"invalid key"}})"};
    });
    rig.state->setSelectedMode(TranscriptionMode::cloud);
    // The key has to be set for the correction to be offered, and cloud mode sends it to the
    // loopback server whose url was put into the environment.
    rig.state->setApiKey("gsk_testkey0123456789");
    rig.state->setCorrectionEnabled(true);
    rig.startRecording();
    rig.segment(0, Channel::microphone, "a sentence that needs no dictionary", 0.5, 1.0);
    rig.stopAndWaitForSave();
    rig.controller->correctAndSave();
    processEventsUntil([&] { return rig.corrections == 1; });
    ASSERT_TRUE(rig.controller->errorMessage());
    // The message must give the service's reason and not claim that saving failed.
    EXPECT_NE(*rig.controller->errorMessage(), qtTrId("meeting.save_error"));
    // Shows that a request did reach the server, so the error is its answer and not a failure
    // before the call.
    EXPECT_GE(ChatServer::server().requestCount(), 1);
    // A refused correction leaves the row with the text that was recognized.
    EXPECT_EQ(rig.controller->segments()[0].text, QStringLiteral("a sentence that needs no dictionary"));
}

}  // namespace
}  // namespace velory::app
