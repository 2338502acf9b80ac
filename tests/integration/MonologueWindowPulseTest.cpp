// ctest-labels: app
// ctest-resource-lock: pulse
// The monologue window end to end on the tests' PulseAudio server: espeak-ng speech played
// into "micsink" (what the microphone hears) around five seconds of silence, chunked through
// the real WhisperAPIClient to a transcription endpoint on 127.0.0.1, stopped, stored in the
// real transcript store and exported; the window is rendered to VELORY_SCREENSHOT_DIR.
#include "velory/sessions/MonologueView.h"

#include "velory/app/AppState.h"

#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/transcription/WhisperAPIClient.h"
#include "tests/app/AppStateTesting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/PulseTestServer.h"
#include "tests/fixtures/SettlingAudioBackend.h"
#include "tests/fixtures/TranscriptionServer.h"
#include "tests/ui/TranslationViewsTesting.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <algorithm>

namespace velory::app {
namespace {

using Kind = SessionStateData::Kind;
using test::processEventsUntil;

TEST(MonologueWindowOnPulse, TwoSentencesAroundASilenceAreTranscribedStoredAndExported) {
    if (!velory::test::pulseServerConfigured()) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
    test::ScopedLanguage english(QLocale::English);
    velory::test::TempDir dir;
    PulseAudioBackend pulse("velory-tests");
    velory::test::SettlingAudioBackend settling(pulse, dir.path());
    velory::test::TranscriptionServer server;
    server.setResponder([](const velory::test::SeenTranscriptionRequest& request) {
        return velory::test::TranscriptionReply::text("Sentence " + std::to_string(request.number + 1) + ".");
    });

    test::TestApp app;
    AppState& state = app.start();
    auto microphone = std::make_shared<velory::test::FakeMicrophonePermission>();
    microphone->authorization = MicrophoneAuthorization::authorized;
    const QString exported = QString::fromStdString((dir / "monologue.txt").string());

    MonologueController::Ports ports;
    std::vector<MonologueManagerRequest> requests;
    ports.makeManager = [&](const MonologueManagerRequest& request) {
        requests.push_back(request);
        // The window's request, with the loopback endpoint in place of the cloud service.
        auto client = std::make_shared<WhisperAPIClient>(server.url(), "gsk_testkey0123456789");
        return MonologueSessionManager::make(client, request.configuration, request.chunkDuration,
                                             SessionEnvironment{settling, Clock::system(), dir / "spool"});
    };
    ports.makeProvider = [](AppState& appState) { return appState.makeSessionTranscriptionProvider(); };
    ports.microphonePermission = microphone;
    ports.chooseExportFile = [&](QWidget*, const QString&, std::function<void(std::optional<QString>)> chosen) {
        chosen(exported);
    };
    ports.now = [] { return QDateTime::currentDateTime(); };
    MonologueView view(state, std::move(ports));
    view.resize(640, 680);
    view.show();
    MonologueController& c = view.controller();

    const int outputsBefore = velory::test::sourceOutputsOfThisProcess();
    c.startMonologue();
    processEventsUntil([&] { return c.monologueState().kind != Kind::preparing; });
    ASSERT_EQ(c.monologueState().kind, Kind::recording);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].engine, LiveEngineKind::whisperChunked);
    EXPECT_EQ(requests[0].chunkDuration, 30.0);

    const auto speech = [&](const std::string& name, const std::string& text) {
        const auto file = dir / (name + ".wav");
        velory::test::writeSpeechWav(file, text);
        return file;
    };
    const auto first = speech("first", "This is the first thing I wanted to say.");
    const auto second = speech("second", "And this is the second thing.");
    const auto silence = dir / "silence.wav";
    velory::test::writeToneWav(silence, 440, 5.0, 16000, 1, 0.0);
    ASSERT_EQ(velory::test::playToEnd(first, "micsink"), 0);
    ASSERT_EQ(velory::test::playToEnd(silence, "micsink"), 0);  // recorded: it ends the first chunk
    processEventsUntil([&] { return c.segments().size() == 1; });
    ASSERT_EQ(velory::test::playToEnd(second, "micsink"), 0);
    settling.settle({"micsink"});

    bool saved = false;
    QObject::connect(&c, &MonologueController::monologueSaved, [&](bool stored) { saved = stored; });
    c.stopMonologue();
    processEventsUntil([&] { return saved; });
    ASSERT_TRUE(c.lastSessionResult());
    EXPECT_EQ(c.errorMessage(), std::nullopt);
    const auto& result = *c.lastSessionResult();
    ASSERT_EQ(result.segments.size(), 2U);
    // The rest of the silence opens the second chunk, so the two are one paragraph.
    EXPECT_EQ(result.fullText, "Sentence 1. Sentence 2.");
    EXPECT_EQ(c.mergedText(), QStringLiteral("Sentence 1. Sentence 2."));
    EXPECT_TRUE(view.assembledView()->isVisible());
    EXPECT_EQ(view.assembledText()->text(), QStringLiteral("Sentence 1. Sentence 2."));

    const auto sessions = state.transcriptStore()->fetchSessions(std::string("monologue"), 10).get();
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].title, std::optional<std::string>("Sentence 1. Sentence 2."));
    const auto rows = state.transcriptStore()->fetchSegments(result.sessionID).get();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].text, "Sentence 1.");
    EXPECT_EQ(rows[1].text, "Sentence 2.");
    for (const auto& row : rows) EXPECT_EQ(row.speakerLabel, "You");

    c.exportText(&view);
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Sentence 1. Sentence 2."));

    EXPECT_EQ(velory::test::sourceOutputsOfThisProcess(), outputsBefore) << "no capture stream remains";
    const QString folder = qEnvironmentVariable("VELORY_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        view.grab().save(folder + QStringLiteral("/monologue-pulse-end-to-end.png"));
    }
}

}  // namespace
}  // namespace velory::app
