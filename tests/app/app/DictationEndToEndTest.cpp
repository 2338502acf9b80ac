// ctest-labels: integration
// ctest-resource-lock: x11-input pulse
// The whole dictation road under the test session's Xvfb and PulseAudio server: the right
// super key held with xdotool, espeak-ng speech played into "micsink" and recorded from
// "testmic", the service's transcription endpoint on 127.0.0.1 answering at once, and the
// paste target program receiving the text. Nothing waits for a time: each step ends on the
// event it waits for.
#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/app/DesktopServices.h"
#include "velory/app/DictationController.h"
#include "velory/dictation/GlobalShortcutService.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/tasks/TaskClock.h"
#include "velory/platform/PlatformServices.h"
#include "velory/platform/x11/X11ModifierKeyMonitor.h"

#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/storage/UsageRecord.h"
#include "VeloryCore/support/Log.h"
#include "tests/app/AppStateTesting.h"
#include "tests/app/DictationTesting.h"
#include "tests/app/DesktopTesting.h"
#include "tests/fixtures/PulseTestServer.h"
#include "tests/fixtures/SettlingAudioBackend.h"
#include "tests/fixtures/TranscriptionServer.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

namespace velory::app {
namespace {

using velory::test::xdotool;
using test::processEventsUntil;

constexpr const char* kServiceKey = "svc_TESTKEYendtoend0123456789abcdef";
// One constant serves as the server's reply, the expected paste and the expected stored text, so
// the three can't drift apart. Keep it within Latin-1, because the paste check converts it with
// fromLatin1.
constexpr const char* kAnswer = "The words came through the service.";

// The service answers every transcription at once. Its address is read once per process,
// so the server lives for the whole program.
velory::test::TranscriptionServer* service = nullptr;

// GoogleTest runs SetUp before the first test and TearDown after the last, so one server answers
// for the whole run and its request count carries over from test to test.
class ServiceEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<velory::test::TranscriptionServer>("/v1/transcribe");
        server_->setReplies({velory::test::TranscriptionReply::text(kAnswer)});
        std::string base = server_->url();
        // Cuts the 14 characters of "/v1/transcribe" off the end, leaving the base address. This
        // relies on url() ending with exactly that path, and the literal has to match the one
        // given to the server.
        base.resize(base.size() - std::string("/v1/transcribe").size());
        ::setenv("VELORY_PROXY_BASE_URL", base.c_str(), 1);
        service = server_.get();
    }
    void TearDown() override {
        // The borrowed pointer is cleared before its owner frees the server, so it never dangles.
        service = nullptr;
        server_.reset();
    }

private:
    std::unique_ptr<velory::test::TranscriptionServer> server_;
};

// Registration has to happen before RUN_ALL_TESTS, which is why it sits in a namespace-scope
// initializer. GoogleTest takes ownership of the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

class DictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here returns from SetUp and the test body doesn't run, but TearDown still does.
        // It then finds members that were never filled, hence its check of app_.state.
        if (!velory::test::pulseServerConfigured()) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        pulse_ = std::make_shared<PulseAudioBackend>("velory-tests");
        settling_ = std::make_shared<velory::test::SettlingAudioBackend>(*pulse_, app_.folder());
        // The system clock is not owned here, so the shared_ptr gets a deleter that does nothing.
        // The task clock and the desktop services are built on this one, which fixes the order of
        // these lines.
        app_.services.clock = std::shared_ptr<Clock>(&Clock::system(), [](Clock*) {});
        app_.services.taskClock = std::make_shared<TaskClock>(*app_.services.clock);
        app_.services.audio = settling_;
        platform_ = std::make_unique<PlatformServices>();
        app_.services.desktop = DesktopServices::fromPlatform(*platform_, *app_.services.taskClock);
        app_.settings().set("offlineFallbackEnabled", false);
        app_.settings().set("transcriptionMode", std::string("proxy"));
        // The sink is added before the app starts, so lines logged during start are captured too.
        // Each test has its own fixture object and so its own sink.
        log::addSink(logs_);

        AppState& state = app_.start();
        state.setServiceKey(kServiceKey);
        shortcuts_ = std::make_unique<GlobalShortcutService>(app_.settings(), platform_->keyGrabber());
        // The manager is given a reference to *shortcuts_, so shortcuts_ is created first and is
        // released in TearDown only after the app has stopped.
        state.setHotkeyManager(std::make_unique<HotkeyManager>(
            state, std::make_unique<x11::X11ModifierKeyMonitor>(), *shortcuts_));
        // Earlier tests may already have sent requests to the shared server. Tests compare against
        // this baseline: if it is 1, one more dictation must make the count 2.
        requestsBefore_ = service->requestCount();
    }
    void TearDown() override {
        if (app_.state) {
            // The order matters: transcription ends first, since it may still queue a save, then
            // the saves finish, and only then is the app stopped.
            processEventsUntil([&] { return !app_.state->isTranscribing(); });
            app_.state->dictation().waitForSaves();
            app_.stop();
        }
        // What borrows from the platform and the sound server goes before they do.
        app_.services.desktop = {};
        app_.services.audio.reset();
        shortcuts_.reset();
        log::removeSink(logs_);
    }

    // Super_R held while `sound` (if any) plays into the microphone and reaches the engine.
    void dictate(const std::optional<std::filesystem::path>& sound) {
        AppState& state = *app_.state;
        xdotool({QStringLiteral("keydown"), QStringLiteral("Super_R")});
        // Playing before recording has begun would lose the start of the speech.
        processEventsUntil([&] { return state.inputState().kind == InputState::recording; });
        if (sound) {
            ASSERT_EQ(velory::test::playToEnd(*sound, "micsink"), 0);
            settling_->settle({"micsink"});
        } else {
            // A hold past the shortest kept one, with nothing played (the settling marker
            // would be sound).
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
            processEventsUntil([&] { return std::chrono::steady_clock::now() >= until; });
        }
        xdotool({QStringLiteral("keyup"), QStringLiteral("Super_R")});
        // Both waits are needed. isTranscribing() alone could still be false just after the key
        // release, before the recording has ended, and the helper would return too early.
        processEventsUntil([&] { return state.inputState().kind != InputState::recording; });
        processEventsUntil([&] { return !state.isTranscribing(); });
    }
    std::vector<std::string> latencyLines() {
        std::vector<std::string> lines;
        for (const auto& entry : logs_->entries())
            if (entry.category == "Latency") lines.push_back(entry.message);
        return lines;
    }

    // Members are destroyed in reverse order, so app_ goes last, after the backend and the
    // platform its services borrow from. TearDown therefore empties those services by hand.
    test::TestApp app_;
    std::shared_ptr<PulseAudioBackend> pulse_;
    std::shared_ptr<velory::test::SettlingAudioBackend> settling_;
    std::unique_ptr<PlatformServices> platform_;
    std::unique_ptr<GlobalShortcutService> shortcuts_;
    std::shared_ptr<log::CaptureLogSink> logs_ = std::make_shared<log::CaptureLogSink>();
    int requestsBefore_ = 0;
};

TEST_F(DictationEndToEnd, SpeechWhileTheKeyIsHeldIsPastedIntoTheFocusedWindow) {
    const auto speech = app_.folder() / "speech.wav";
    velory::test::writeSpeechWav(speech, "Please write this sentence into the editor.");
    velory::test::PasteTarget target;
    QGuiApplication::clipboard()->setText(QStringLiteral("what the user had copied"));
    auto* paste = app_.services.desktop.pasteService.get();
    bool restored = false;
    // Connected before the dictation, because the restore may finish while dictate() is still
    // processing events, and a later connection would miss it.
    QObject::connect(paste, &ClipboardPasteService::restoreFinished, paste, [&](bool done) { restored = done; });

    dictate(speech);
    AppState& state = *app_.state;
    ASSERT_EQ(state.inputState(), InputState::makeCompleted());
    EXPECT_EQ(target.waitFor(QStringLiteral("pasted")), velory::test::b64(QString::fromLatin1(kAnswer)));
    // Until the restore is reported, the clipboard may still hold the pasted answer, so it is read
    // only afterwards.
    processEventsUntil([&] { return restored; });
    EXPECT_EQ(velory::test::clipboardOverX().text, QStringLiteral("what the user had copied"));

    // Fatal on a mismatch, so back() below is never called on an empty list.
    ASSERT_EQ(service->requestCount(), requestsBefore_ + 1);
    EXPECT_GT(service->requests().back().audioSamples, 8000U);  // more than half a second went up

    state.dictation().waitForSaves();
    const auto records = state.transcriptStore()->fetchRecent(10, 0).get();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].text, kAnswer);
    EXPECT_EQ(records[0].sourceApp, std::optional<std::string>("velory-paste-target"));
    const auto usage = state.transcriptStore()->fetchUsage(1).get();
    ASSERT_EQ(usage.size(), 1U);
    EXPECT_EQ(usage[0].date, UsageRecord::todayKey());
    EXPECT_EQ(usage[0].count, 1);
    // With a single dictation, the day's total must equal that record's duration; the tolerance
    // only absorbs floating-point rounding.
    EXPECT_NEAR(usage[0].totalSeconds, records[0].durationSeconds, 1e-9);

    const auto lines = latencyLines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].starts_with("ptt total=")) << lines[0];
    EXPECT_NE(lines[0].find(" paste="), std::string::npos) << lines[0];
    // The spaces on both sides make this match the whole field, so a longer value that merely
    // begins with "proxy" would fail.
    EXPECT_NE(lines[0].find(" provider=proxy "), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("result=ok")) << lines[0];
}

TEST_F(DictationEndToEnd, NothingPlayedIsTheSilentMicrophoneAndNoRequest) {
    dictate(std::nullopt);
    EXPECT_EQ(app_.state->inputState(), InputState::makeError(QStringLiteral("error.mic_silent")));
    // The count staying at the baseline shows that the silence was caught before anything was
    // sent.
    EXPECT_EQ(service->requestCount(), requestsBefore_);
    const auto lines = latencyLines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].ends_with("result=failed(silent)")) << lines[0];
}

TEST_F(DictationEndToEnd, OtherModifiersDuringTheHoldNeitherStartNorStop) {
    AppState& state = *app_.state;
    int starts = 0;
    // Counts each state change that lands in recording, so a stop and restart during the hold
    // would give 2 even if the final state looked right.
    QObject::connect(&state, &AppState::inputStateChanged, &state, [&] {
        if (state.inputState().kind == InputState::recording) ++starts;
    });
    // Tapped before the hold: if the left key also started a recording, the count would go past 1.
    xdotool({QStringLiteral("key"), QStringLiteral("Super_L")});
    xdotool({QStringLiteral("keydown"), QStringLiteral("Super_R")});
    processEventsUntil([&] { return state.inputState().kind == InputState::recording; });
    // xdotool's "key" presses and releases, so both edges of each modifier arrive while Super_R
    // stays down.
    for (const char* key : {"shift", "alt", "Super_L", "ctrl"}) xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
    // Leaves 600 ms with events running for a wrong stop to show itself before the state is
    // checked.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    processEventsUntil([&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_EQ(state.inputState().kind, InputState::recording);
    xdotool({QStringLiteral("keyup"), QStringLiteral("Super_R")});
    processEventsUntil([&] { return state.inputState().kind != InputState::recording; });
    processEventsUntil([&] { return !state.isTranscribing(); });
    EXPECT_EQ(starts, 1);
    // One latency line means the whole hold ended as a single dictation.
    EXPECT_EQ(latencyLines().size(), 1U);
}

}  // namespace
}  // namespace velory::app
