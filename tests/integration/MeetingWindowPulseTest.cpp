// ctest-labels: app
// ctest-resource-lock: pulse
// The meeting window end to end on the tests' PulseAudio server: espeak-ng speech played
// into "micsink" (what the microphone hears) and "testsink" (system audio), chunked through
// the real WhisperAPIClient to a transcription endpoint on 127.0.0.1, stopped, stored in the
// real transcript store and exported; the window is rendered to VELORY_SCREENSHOT_DIR. Once
// with a simulated diarization engine, once with the real one, which tells the voices apart.
#include "velory/sessions/MeetingView.h"

#include "velory/app/AppState.h"

#include "VeloryCore/platform/diarization/ClusteringDiarizationEngine.h"
#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "VeloryCore/platform/whisper/LiveSpeechAssets.h"
#include "VeloryCore/platform/simulated/SimulatedDiarizationEngine.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/transcription/WhisperAPIClient.h"
#include "tests/app/AppStateTesting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/LiveSpeechAssetsFixture.h"
#include "tests/fixtures/PulseTestServer.h"
#include "tests/fixtures/SettlingAudioBackend.h"
#include "tests/fixtures/SpokenConversation.h"
#include "tests/fixtures/TranscriptionServer.h"
#include "tests/ui/TranslationViewsTesting.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace velory::app {
namespace {

using Kind = SessionStateData::Kind;
using test::processEventsUntil;

// One meeting window on the session's sound server, its chunks sent to a loopback endpoint
// that answers "Sentence N." for the N-th request.
class MeetingWindowOnPulse : public ::testing::Test {
protected:
    void SetUp() override {
        if (!velory::test::pulseServerConfigured()) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
        server_.setResponder([](const velory::test::SeenTranscriptionRequest& request) {
            return velory::test::TranscriptionReply::text("Sentence " + std::to_string(request.number + 1) + ".");
        });
    }

    // Opens the window with the meetings' diarization engine and starts recording.
    MeetingController& startMeeting(DiarizationEngineFactory diarization) {
        state_ = &app_.start();
        state_->settings().setValue(MeetingController::kConsentKey, true);
        auto microphone = std::make_shared<velory::test::FakeMicrophonePermission>();
        microphone->authorization = MicrophoneAuthorization::authorized;
        MeetingController::Ports ports;
        ports.makeManager = [this, diarization](const MeetingManagerRequest& request) {
            requests_.push_back(request);
            // The window's request, with the loopback endpoint in place of the cloud service.
            auto client = std::make_shared<WhisperAPIClient>(server_.url(), "gsk_testkey0123456789");
            return MeetingSessionManager::make(client, request.configuration, request.chunkDuration,
                                               SessionEnvironment{settling_, Clock::system(), dir_ / "spool"},
                                               diarization);
        };
        ports.microphonePermission = microphone;
        ports.hasScreenRecordingPermission = [] { return true; };
        ports.requestScreenRecordingPermission = [] {};
        ports.chooseExportFile = [this](QWidget*, const QString&, std::function<void(std::optional<QString>)> chosen) {
            chosen(exportedFile());
        };
        ports.now = [] { return QDateTime::currentDateTime(); };
        view_ = std::make_unique<MeetingView>(*state_, std::move(ports));
        view_->resize(640, 680);
        view_->show();
        MeetingController& c = view_->controller();
        outputsBefore_ = velory::test::sourceOutputsOfThisProcess();
        c.requestStart();
        processEventsUntil([&] { return c.meetingState().kind != Kind::preparing; });
        EXPECT_EQ(c.meetingState().kind, Kind::recording);
        EXPECT_EQ(requests_.size(), 1U);
        return c;
    }

    // Waits for what was played to arrive, stops, and returns the stored rows.
    std::vector<MeetingSegment> stopAndReadRows(MeetingController& c) {
        settling_.settle({"micsink", "testsink"});
        processEventsUntil([&] { return c.elapsed() >= 1; });
        bool saved = false;
        QObject::connect(&c, &MeetingController::meetingSaved, [&](bool stored) { saved = stored; });
        c.stopMeeting();
        processEventsUntil([&] { return saved; });
        EXPECT_TRUE(c.lastSessionResult());
        EXPECT_EQ(c.errorMessage(), std::nullopt);
        EXPECT_EQ(velory::test::sourceOutputsOfThisProcess(), outputsBefore_) << "no capture stream remains";
        if (!c.lastSessionResult()) return {};
        return state_->transcriptStore()->fetchSegments(c.lastSessionResult()->sessionID).get();
    }

    std::filesystem::path speech(const std::string& name, const std::string& text) {
        const auto file = dir_ / (name + ".wav");
        velory::test::writeSpeechWav(file, text);
        return file;
    }

    QString exportedFile() const { return QString::fromStdString((dir_ / "meeting.txt").string()); }

    void savePicture(const QString& name) {
        const QString folder = qEnvironmentVariable("VELORY_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        view_->grab().save(folder + QLatin1Char('/') + name);
    }

    test::ScopedLanguage english_{QLocale::English};
    velory::test::TempDir dir_;
    PulseAudioBackend pulse_{"velory-tests"};
    velory::test::SettlingAudioBackend settling_{pulse_, dir_.path()};
    velory::test::TranscriptionServer server_;
    test::TestApp app_;
    AppState* state_ = nullptr;
    std::vector<MeetingManagerRequest> requests_;
    std::unique_ptr<MeetingView> view_;
    int outputsBefore_ = 0;
};

TEST_F(MeetingWindowOnPulse, ATwentySecondMeetingIsTranscribedStoredAndExported) {
    auto diarization = SimulatedDiarizationEngine::make();
    MeetingController& c = startMeeting(diarization->factory());
    ASSERT_EQ(requests_.size(), 1U);
    EXPECT_EQ(requests_[0].chunkDuration, 10.0);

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

    const auto rows = stopAndReadRows(c);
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

    c.exportText(view_.get());
    QFile file(exportedFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text.count(QStringLiteral("\n\n")), static_cast<int>(rows.size()));
    EXPECT_TRUE(text.contains(QStringLiteral("] You: Sentence ")));
    savePicture(QStringLiteral("meeting-pulse-end-to-end.png"));
}

velory::test::SpokenConversation::Line spokenLine(std::string text, std::string voice) {
    velory::test::SpokenConversation::Line line;
    line.text = std::move(text);
    line.voice = std::move(voice);
    return line;
}

// Speech laid out on the 10-second chunks of the meeting: the line of slot k starts 1.5 s
// into the k-th chunk, so each chunk, and the segment made of it, holds one voice.
std::vector<float> onChunkSlots(const std::vector<velory::test::SpokenConversation::Line>& lines) {
    constexpr std::size_t kSlot = 10 * 16000;
    constexpr std::size_t kLead = 24000;
    std::vector<float> samples(lines.size() * kSlot, 0.0f);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const velory::test::SpokenConversation spoken({lines[k]}, 0.0);
        const auto& utterance = spoken.utterances().at(0);
        const std::size_t length = utterance.endSample - utterance.startSample;
        if (length > kSlot - 2 * kLead) throw std::runtime_error("a line is too long for its slot: " + lines[k].text);
        std::copy_n(spoken.samples().begin() + static_cast<std::ptrdiff_t>(utterance.startSample), length,
                    samples.begin() + static_cast<std::ptrdiff_t>(k * kSlot + kLead));
    }
    return samples;
}

// Two voices taking turns on the microphone and a third on system audio: the real engine,
// with the voice-activity model built into the program (no models folder, no network),
// labels them at stop and the labels are stored.
TEST_F(MeetingWindowOnPulse, TheSpeakersOfAMeetingAreToldApartAndStored) {
    const std::vector<velory::test::SpokenConversation::Line> microphoneLines{
        spokenLine("Good morning everyone, thank you for joining the planning call.", "en-us+m3"),
        spokenLine("Thanks, it is good to be here with all of you today.", "en-us+f2"),
        spokenLine("First the release dates, then the hiring plan for spring.", "en-us+m3"),
        spokenLine("That sounds good to me, let us start with the dates.", "en-us+f2"),
    };
    const std::vector<velory::test::SpokenConversation::Line> systemLines{
        spokenLine("Hello from the remote office, we can hear you well.", "en-gb+m1"),
        spokenLine("We have the numbers for the budget ready to share.", "en-gb+m1"),
        spokenLine("The second quarter looks better than we planned.", "en-gb+m1"),
        spokenLine("We agree, the dates come first and then the plan.", "en-gb+m1"),
    };
    const auto microphoneFile = dir_ / "microphone.wav";
    const auto systemFile = dir_ / "system.wav";
    velory::test::writeWav(microphoneFile, onChunkSlots(microphoneLines), 16000);
    velory::test::writeWav(systemFile, onChunkSlots(systemLines), 16000);

    MeetingController& c = startMeeting(ClusteringDiarizationEngine::factory());
    auto microphone = velory::test::play(microphoneFile, "micsink");
    auto system = velory::test::play(systemFile, "testsink");
    ASSERT_EQ(microphone->wait(), 0);
    ASSERT_EQ(system->wait(), 0);
    const auto rows = stopAndReadRows(c);

    // Each chunk that held lines gives a row per channel (a last chunk of trailing silence
    // says nothing here): the microphone's voices in order of appearance, system audio's one.
    std::map<int, std::multiset<std::string>> labelsBySlot;
    for (const auto& row : rows) {
        const int slot = static_cast<int>((row.startOffset + row.endOffset) / 2 / 10.0);
        if (slot < static_cast<int>(microphoneLines.size())) labelsBySlot[slot].insert(row.speakerLabel);
    }
    for (int slot = 0; slot < static_cast<int>(microphoneLines.size()); ++slot) {
        const std::multiset<std::string> expected{slot % 2 == 0 ? "Speaker 1" : "Speaker 2", "Speaker A"};
        EXPECT_EQ(labelsBySlot[slot], expected) << "chunk " << slot;
    }
    savePicture(QStringLiteral("meeting-pulse-speakers.png"));
}

}  // namespace
}  // namespace velory::app
