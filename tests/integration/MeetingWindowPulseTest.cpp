// ctest-labels: app
// ctest-resource-lock: pulse
// The meeting window end to end on the tests' PulseAudio server: espeak-ng speech played
// into "micsink" (what the microphone hears) and "testsink" (system audio), chunked through
// the real WhisperAPIClient to a transcription endpoint on 127.0.0.1, stopped, stored in the
// real transcript store and exported; the window is rendered to VELORY_SCREENSHOT_DIR.
#include "velory/MeetingView.h"

#include "velory/AppState.h"

#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "VeloryCore/platform/simulated/SimulatedDiarizationEngine.h"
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
#include <gtest/gtest.h>

#include <algorithm>

namespace velory::app {
namespace {

using Kind = SessionStateData::Kind;
using test::processEventsUntil;

int sourceOutputCount() {
    std::string output;
    if (velory::test::runProgram({"pactl", "list", "short", "source-outputs"}, &output) != 0) return -1;
    return static_cast<int>(std::count(output.begin(), output.end(), '\n'));
}

TEST(MeetingWindowOnPulse, ATwentySecondMeetingIsTranscribedStoredAndExported) {
    if (!velory::test::pulseServerConfigured()) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
    test::ScopedLanguage english(QLocale::English);
    velory::test::TempDir dir;
    PulseAudioBackend pulse("velory-tests");
    velory::test::SettlingAudioBackend settling(pulse, dir.path());
    velory::test::TranscriptionServer server;
    server.setResponder([](const velory::test::SeenTranscriptionRequest& request) {
        return velory::test::TranscriptionReply::text("Sentence " + std::to_string(request.number + 1) + ".");
    });
    auto diarization = SimulatedDiarizationEngine::make();

    test::TestApp app;
    AppState& state = app.start();
    state.settings().setValue(MeetingController::kConsentKey, true);
    auto microphone = std::make_shared<velory::test::FakeMicrophonePermission>();
    microphone->authorization = MicrophoneAuthorization::authorized;
    const QString exported = QString::fromStdString((dir / "meeting.txt").string());

    MeetingController::Ports ports;
    std::vector<MeetingManagerRequest> requests;
    ports.makeManager = [&](const MeetingManagerRequest& request) {
        requests.push_back(request);
        // The window's request, with the loopback endpoint in place of the cloud service.
        auto client = std::make_shared<WhisperAPIClient>(server.url(), "gsk_testkey0123456789");
        return MeetingSessionManager::make(client, request.configuration, request.chunkDuration,
                                           SessionEnvironment{settling, Clock::system(), dir / "spool"},
                                           diarization->factory());
    };
    ports.microphonePermission = microphone;
    ports.hasScreenRecordingPermission = [] { return true; };
    ports.requestScreenRecordingPermission = [] {};
    ports.chooseExportFile = [&](QWidget*, const QString&, std::function<void(std::optional<QString>)> chosen) {
        chosen(exported);
    };
    ports.now = [] { return QDateTime::currentDateTime(); };
    MeetingView view(state, std::move(ports));
    view.resize(640, 680);
    view.show();
    MeetingController& c = view.controller();

    const int outputsBefore = sourceOutputCount();
    c.requestStart();
    processEventsUntil([&] { return c.meetingState().kind != Kind::preparing; });
    ASSERT_EQ(c.meetingState().kind, Kind::recording);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].chunkDuration, 10.0);

    const auto speech = [&](const std::string& name, const std::string& text) {
        const auto file = dir / (name + ".wav");
        velory::test::writeSpeechWav(file, text);
        return file;
    };
    const auto opening = speech("opening", "Good morning everyone, thank you for joining the weekly planning call today.");
    const auto reply = speech("reply", "Thanks, it is good to be here, we have a lot to talk about this week.");
    const auto plan = speech("plan", "First the release dates, then the hiring plan, and last the budget for next year.");
    const auto agree = speech("agree", "That sounds good to me, let us start with the release dates right away.");
    auto mic = velory::test::play(opening, "micsink");
    auto system = velory::test::play(reply, "testsink");
    ASSERT_EQ(mic->wait(), 0);
    ASSERT_EQ(system->wait(), 0);
    ASSERT_EQ(velory::test::playToEnd(plan, "micsink"), 0);
    ASSERT_EQ(velory::test::playToEnd(agree, "testsink"), 0);
    settling.settle({"micsink", "testsink"});
    processEventsUntil([&] { return c.elapsed() >= 1; });

    bool saved = false;
    QObject::connect(&c, &MeetingController::meetingSaved, [&](bool stored) { saved = stored; });
    c.stopMeeting();
    processEventsUntil([&] { return saved; });
    ASSERT_TRUE(c.lastSessionResult());
    EXPECT_EQ(c.errorMessage(), std::nullopt);

    const auto rows = state.transcriptStore()->fetchSegments(c.lastSessionResult()->sessionID).get();
    ASSERT_GE(rows.size(), 2U);
    bool you = false;
    bool remote = false;
    for (const auto& row : rows) {
        EXPECT_TRUE(row.text.starts_with("Sentence "));
        you = you || row.speakerLabel == "You";
        remote = remote || row.speakerLabel == "Remote";
    }
    EXPECT_TRUE(you);
    EXPECT_TRUE(remote);

    c.exportText(&view);
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text.count(QStringLiteral("\n\n")), static_cast<int>(rows.size()));
    EXPECT_TRUE(text.contains(QStringLiteral("] You: Sentence ")));

    EXPECT_EQ(sourceOutputCount(), outputsBefore) << "no capture stream remains";
    const QString folder = qEnvironmentVariable("VELORY_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        view.grab().save(folder + QStringLiteral("/meeting-pulse-end-to-end.png"));
    }
}

}  // namespace
}  // namespace velory::app
