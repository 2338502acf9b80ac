// ctest-qt-platform: offscreen
// ctest-labels: concurrency
// The dictation road on a ManualClock: the press with its preflight, the recording
// language, the watchdog, and the release through encoding, transcription, paste, save and
// the summary line. Simulated microphone, scripted providers, the desktop's fakes; the real
// paste service on the offscreen clipboard and the real transcript store.
#include "velory/app/DictationController.h"

#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/platform/AudioBackend.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"
#include "VeloryCore/transcription/ModelManager.h"
#include "VeloryCore/storage/UsageRecord.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "tests/app/DictationTesting.h"
#include "tests/fixtures/TestSignals.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace velory::app {
namespace {

using test::DictationApp;
using test::processEventsUntil;
using velory::test::ScriptedTranscriptionProvider;
using velory::test::silence;
using velory::test::tone;
using namespace std::chrono_literals;

using Sounds = std::vector<SystemSound>;

// Runs every event posted so far, and what those post in turn before the marker.
void drainPostedEvents() {
    // The marker joins the end of the event queue, and Qt delivers events of equal priority in the
    // order they were posted, so once it has run the earlier ones have too. Capturing the local by
    // reference relies on waiting for the marker before returning.
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    processEventsUntil([&] { return reached; });
}

// ---- The press ----

struct PressCase {
    const char* name;
    std::function<void(DictationApp&)> arrange;  // runs after start()
    InputState::Kind stateAfter;
    QString message;                  // for error
    // Compared in every case, so no value here also means that a notice left from before the press
    // must be gone.
    std::optional<QString> notice;
    Sounds sounds;
    // Decides four checks at once: the number of opened captures, the watchdog, the start time and
    // the log line. A refused press must leave none of them behind.
    bool recordingStarted;
};

TEST(DictationPress, EachStartingStateAndConditionGivesItsOutcome) {
    // The order of effects shows in the cases that begin with an old notice: it is cleared even
    // when the press then fails for want of a key. A press during processing is the exception that
    // leaves the state alone; it only adds its notice and the refusal sound.
    const std::vector<PressCase> cases{
        {"idle, configured, allowed", [](DictationApp&) {}, InputState::recording, {}, std::nullopt,
         {SystemSound::pop}, true},
        {"processing",
         [](DictationApp& d) { d.state().setInputState(InputState::makeProcessing()); },
         InputState::processing, {}, QStringLiteral("notice.still_processing"), {SystemSound::funk}, false},
        {"error clears notice and manual paste first, then starts",
         [](DictationApp& d) {
             d.state().setInputState(InputState::makeError(QStringLiteral("old")));
             d.state().setNotice(QStringLiteral("old notice"));
             d.state().setLastPasteWasManual(true);
         },
         InputState::recording, {}, std::nullopt, {SystemSound::pop}, true},
        {"completed, cloud without a key",
         [](DictationApp& d) {
             d.state().setInputState(InputState::makeCompleted());
             d.state().setNotice(QStringLiteral("old notice"));
             d.state().setApiKey("");
         },
         InputState::error, QStringLiteral("error.api_key_missing"), std::nullopt, {SystemSound::beep}, false},
        {"local without a downloaded model",
         [](DictationApp& d) { d.state().setSelectedMode(TranscriptionMode::local); }, InputState::error,
         QStringLiteral("error.model_not_downloaded"), std::nullopt, {SystemSound::beep}, false},
        {"proxy without a service key",
         [](DictationApp& d) { d.state().setSelectedMode(TranscriptionMode::proxy); }, InputState::error,
         QStringLiteral("error.service_key_missing"), std::nullopt, {SystemSound::beep}, false},
        {"the sound server says the device is busy",
         [](DictationApp& d) {
             // Makes the next attempt to open the microphone fail with the code for a busy server,
             // which selects the message about the busy device. The failed attempt is not counted
             // as an open, so openCount() stays at zero.
             d.app.audio().failOpens(1, "Device or resource busy", AudioBackendError::serverBusy);
         },
         InputState::error, QStringLiteral("error.audio_device_busy"), std::nullopt, {SystemSound::beep}, false},
        {"microphone denied",
         [](DictationApp& d) { d.permission->authorization = MicrophoneAuthorization::denied; }, InputState::error,
         QStringLiteral("error.mic_permission_denied"), std::nullopt, {SystemSound::beep}, false},
        {"microphone restricted",
         [](DictationApp& d) { d.permission->authorization = MicrophoneAuthorization::restricted; },
         InputState::error, QStringLiteral("error.mic_permission_denied"), std::nullopt, {SystemSound::beep}, false},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        DictationApp d;
        d.start();
        c.arrange(d);
        d.press();
        EXPECT_EQ(d.state().inputState().kind, c.stateAfter);
        if (c.stateAfter == InputState::error) {
            EXPECT_EQ(d.state().inputState().message, c.message);
        }
        EXPECT_EQ(d.state().notice(), c.notice);
        // Says most in the case that set the flag to true beforehand; there it shows that the
        // press resets it.
        EXPECT_FALSE(d.state().lastPasteWasManual());
        EXPECT_EQ(d.played(), c.sounds);
        EXPECT_EQ(d.app.audio().openCount(), c.recordingStarted ? 1U : 0U);
        EXPECT_EQ(d.state().recordingWatchdog().has_value(), c.recordingStarted);
        EXPECT_EQ(d.state().recordingStartTime().has_value(), c.recordingStarted);
        if (c.recordingStarted) {
            // The manual clock does not move during a press, so the measured start is exactly 0ms.
            EXPECT_EQ(d.lines("AppState"), std::vector<std::string>{"PTT mic start 0ms"});
        }
    }
}

TEST(DictationPress, APressWhileRecordingChangesNothingAndPlaysNothing) {
    DictationApp d;
    d.start();
    d.press();
    // A copy of the handle, taken to compare identities later: the second press must leave this
    // very watchdog running, neither cancelled nor replaced.
    const TaskHandle watchdog = *d.state().recordingWatchdog();
    const auto started = d.state().recordingStartTime();
    // Forgets the first press's sound, so that an empty list afterwards speaks for the second
    // press alone.
    d.sounds->calls.clear();
    // Time has to pass between the presses; otherwise a recording that wrongly restarted would
    // have the same start time and go unnoticed.
    d.hold(1s);
    d.press();
    EXPECT_EQ(d.state().inputState().kind, InputState::recording);
    EXPECT_EQ(d.state().recordingStartTime(), started);
    EXPECT_EQ(*d.state().recordingWatchdog(), watchdog);
    EXPECT_FALSE(watchdog.isCancelled());
    EXPECT_TRUE(d.sounds->calls.empty());
    EXPECT_EQ(d.app.audio().openCount(), 1U);
}

TEST(DictationPress, ACaptureThatCannotStartIsAnErrorWithItsLogLine) {
    DictationApp d;
    d.start();
    // The failure text contains a home path on purpose, so that the log line can be checked for
    // leaving it out.
    d.app.audio().failOpens(1, "Connection refused at /home/tester/.config/pulse");
    d.press();
    ASSERT_EQ(d.state().inputState().kind, InputState::error);
    EXPECT_EQ(d.played(), Sounds{SystemSound::beep});
    EXPECT_FALSE(d.state().recordingStartTime());
    EXPECT_FALSE(d.state().recordingWatchdog());
    const std::vector<std::string> lines = d.lines("AppState");
    // Stops the test here when the line is missing, because the checks below read lines[0].
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].starts_with("Recording failed to start: ")) << lines[0];
    EXPECT_EQ(lines[0].find("/home/tester"), std::string::npos) << lines[0];
    // The release that follows changes nothing.
    d.release();
    // There is no recording to end, so the release must neither start a transcription nor replace
    // the error with another state.
    EXPECT_FALSE(d.state().isTranscribing());
    EXPECT_EQ(d.state().inputState().kind, InputState::error);
}

// Permission never asked: the press records nothing, the answer decides with the key.
TEST(DictationPress, PermissionNeverAskedStartsOnlyWhileTheKeyIsStillHeld) {
    struct Case {
        const char* name;
        bool grant;
        bool keyHeld;
        InputState::Kind after;
        Sounds sounds;
    };
    // With permission granted, the key decides: still held, recording starts with its sound;
    // already released, the app stays idle and silent. A refusal is reported as an error.
    for (const Case& c : {Case{"granted while held", true, true, InputState::recording, {SystemSound::pop}},
                          Case{"granted after the release", true, false, InputState::idle, {}},
                          Case{"refused", false, true, InputState::error, {SystemSound::beep}}}) {
        SCOPED_TRACE(c.name);
        DictationApp d;
        d.start();
        d.permission->authorization = MicrophoneAuthorization::notDetermined;
        // The fake keeps the answer back in pending until the test calls it, which leaves room to
        // release the key while the question is still open.
        d.permission->deferred = true;
        d.permission->grant = c.grant;
        velory::test::FakeKeyGrabber grabber;
        GlobalShortcutService shortcuts(d.app.settings(), grabber);
        d.state().setHotkeyManager(std::make_unique<HotkeyManager>(
            d.state(), std::make_unique<velory::test::FakeModifierKeyMonitor>(), shortcuts));
        // Sets the held state directly, without a key event. Nothing starts from it alone, so the
        // test makes the press itself.
        d.state().hotkeyManager()->setRightCommandDown(true);

        // Starts from an error to show that the press has cleared it by the time the permission
        // question is open: the state in between is idle, not recording.
        d.state().setInputState(InputState::makeError(QStringLiteral("old")));
        d.press();
        EXPECT_EQ(d.state().inputState().kind, InputState::idle);
        EXPECT_EQ(d.permission->requests, 1);
        EXPECT_EQ(d.app.audio().openCount(), 0U);

        // The key's state changes before the answer arrives. The decision must use the state at
        // the time of the answer, not the one at the press.
        d.state().hotkeyManager()->setRightCommandDown(c.keyHeld);
        d.permission->pending(c.grant);
        // The answer takes effect through the event queue, so the outcome can be judged only after
        // it has been drained. Waiting for a state change would not do, since in one case nothing
        // is meant to change.
        drainPostedEvents();
        EXPECT_EQ(d.state().inputState().kind, c.after);
        if (c.after == InputState::error) {
            EXPECT_EQ(d.state().inputState().message, QStringLiteral("error.mic_permission_denied"));
        }
        EXPECT_EQ(d.played(), c.sounds);
        EXPECT_EQ(d.app.audio().openCount(), c.after == InputState::recording ? 1U : 0U);
        // The manager was built on shortcuts, which is destroyed before d. Dropping it here keeps
        // it from outliving the service.
        d.state().setHotkeyManager(nullptr);
    }
}

// ---- The recording language ----

TEST(DictationRecordingLanguage, FollowsTheKeyboardOnlyWhenAskedAndKnown) {
    struct Case {
        bool follow;
        std::optional<QString> layout;
        std::string expected;
    };
    // An unknown layout, whether missing or an empty string, falls back to the selected "en", just
    // as when following is switched off. Only the known name "Japanese" with following on gives
    // "ja".
    const std::vector<Case> cases{
        {true, QStringLiteral("Japanese"), "ja"},  {true, std::nullopt, "en"}, {true, QString(), "en"},
        {false, QStringLiteral("Japanese"), "en"}, {false, std::nullopt, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.follow ? "follow " : "fixed ") + (c.layout ? c.layout->toStdString() : "none"));
        DictationApp d;
        d.start();
        d.state().setSelectedLanguage("en");
        d.state().setFollowKeyboardLanguage(c.follow);
        // Has to be set before the press, because that is when the language is settled for the
        // whole recording.
        d.keyboard->layout = c.layout;
        d.press();
        EXPECT_EQ(d.state().recordingLanguage(), c.expected);
        // Fixed for the recording: a layout change while the key is held does not count.
        d.keyboard->layout = QStringLiteral("German");
        EXPECT_EQ(d.state().recordingLanguage(), c.expected);
    }
}

// ---- The watchdog ----

TEST(DictationWatchdog, StopsARecordingHeldForTheMaximumAsAReleaseWould) {
    DictationApp d;
    d.start();
    velory::test::FakeKeyGrabber grabber;
    GlobalShortcutService shortcuts(d.app.settings(), grabber);
    auto monitor = std::make_unique<velory::test::FakeModifierKeyMonitor>();
    // The manager takes over the monitor in the next statement. This reference keeps access to it
    // so that the test can press and release the key; it is valid for as long as the manager
    // lives.
    velory::test::FakeModifierKeyMonitor& key = *monitor;
    d.state().setHotkeyManager(std::make_unique<HotkeyManager>(d.state(), std::move(monitor), shortcuts));

    // Goes the whole way through the monitor and the manager, unlike d.press(), and takes effect
    // only once events are processed.
    key.press(true);
    processEventsUntil([&] { return d.state().inputState().kind == InputState::recording; });
    d.deliver(tone(1.0));
    // One second short of the limit the recording must still run; the further second makes exactly
    // 300 s and triggers the stop.
    d.hold(299s);
    QCoreApplication::processEvents();
    EXPECT_EQ(d.state().inputState().kind, InputState::recording);
    d.hold(1s);
    processEventsUntil([&] { return d.state().isTranscribing(); });
    // The watchdog's stop also clears the manager's idea of a held key, although the key has not
    // physically been released. That is why the real release further down finds nothing to stop.
    EXPECT_FALSE(d.state().hotkeyManager()->isRightCommandDown());
    d.finishDictation();

    EXPECT_EQ(d.state().inputState().kind, InputState::completed);
    EXPECT_EQ(d.lines("AppState"),
              (std::vector<std::string>{"PTT mic start 0ms",
                                        "Recording reached the maximum length without a key release; stopping"}));
    // The seconds come from the time held, 300.0, but the size comes from the samples delivered,
    // one second's worth: 44 header bytes and 16000 samples of two bytes are 32044 bytes, shown as
    // 31KB.
    EXPECT_EQ(d.lines("Latency"),
              std::vector<std::string>{"ptt total=50ms capture=0 encode=0 transcribe=0 correct=0 save=0 paste=50 "
                                       "provider=cloud audio=300.0s/31KB result=ok"});

    // The key's release afterwards issues no stop and changes nothing.
    key.press(false);
    // The second round picks up events that the first one posted, so a late stop would have had
    // its chance to run before the checks.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(d.state().inputState().kind, InputState::completed);
    EXPECT_EQ(d.lines("Latency").size(), 1U);
}

TEST(DictationWatchdog, ASecondWatchdogReplacesTheFirst) {
    DictationApp d;
    d.start();
    d.press();
    d.deliver(tone(1.0));
    // Kept so that the old watchdog can still be observed after the state holds the new one.
    const TaskHandle first = *d.state().recordingWatchdog();
    d.hold(100s);
    // Begins a new full limit at 100 s. The first watchdog would have fired at 300 s, the second
    // is due at 400 s.
    d.state().startRecordingWatchdog();
    EXPECT_TRUE(first.isCancelled());
    ASSERT_FALSE(*d.state().recordingWatchdog() == first);
    // Waits until the cancelled task has really ended, before the clock passes the moment at which
    // it would have fired.
    processEventsUntil([&] { return first.isFinished(); });
    // The first one's time passes without a stop; the second one's ends the recording.
    d.hold(200s);
    QCoreApplication::processEvents();
    EXPECT_EQ(d.state().inputState().kind, InputState::recording);
    // Brings the time to 400 s, the second watchdog's moment. A single summary line then shows
    // that the recording was ended once.
    d.hold(100s);
    processEventsUntil([&] { return d.state().isTranscribing(); });
    d.finishDictation();
    EXPECT_EQ(d.lines("Latency").size(), 1U);
}

// ---- The release ----

struct ReleaseCase {
    const char* name;
    std::function<void(DictationApp&)> arrange;  // after start(), before the press
    std::vector<float> audio;
    // How far the clock moves between press and release. The duration in the summary and the
    // length limit follow this value, not the number of samples.
    Clock::Duration held;
    InputState::Kind stateAfter;
    QString message;  // error message, or the notice when the state is idle
    Sounds sounds;    // after the release
    std::vector<std::string> appStateLines;  // after the press's line
    // Without a value, no Latency line at all may appear. That is so for the recording that is too
    // short, which is dropped before any summary is written.
    std::optional<std::string> summary;
    int uploads;
    // True only when the keystroke was posted. Text merely left on the clipboard counts as not
    // pasted, though it may still be saved.
    bool pasted;
    bool saved;
};

TEST(DictationRelease, EachOutcomeWithItsStateSoundSummaryUploadPasteAndSave) {
    // The summaries name only the stages that were reached. A failed transcription has no
    // transcribe value, and a text filtered down to nothing stops after transcribe. A paste that
    // only reached the clipboard lists correct and save but no paste. On either side of the limit,
    // 400 ms is dropped with a notice and exactly 500 ms is transcribed. No samples and samples of
    // pure zero are different failures, noAudio and silent, and neither is uploaded.
    const std::vector<ReleaseCase> cases{
        {"0.4 s is too short", [](DictationApp&) {}, tone(0.4), 400ms, InputState::idle,
         QStringLiteral("notice.too_short"), {}, {}, std::nullopt, 0, false, false},
        {"exactly 0.5 s is transcribed", [](DictationApp&) {}, tone(0.5), 500ms, InputState::completed, {},
         {SystemSound::tink}, {},
         "ptt total=50ms capture=0 encode=0 transcribe=0 correct=0 save=0 paste=50 provider=cloud "
         "audio=0.5s/15KB result=ok",
         1, true, true},
        {"no samples", [](DictationApp&) {}, {}, 2s, InputState::error, QStringLiteral("error.no_audio_data"),
         {SystemSound::beep}, {}, "ptt total=0ms capture=0 encode=0 provider=cloud audio=2.0s/0KB result=failed(noAudio)",
         0, false, false},
        {"digital silence", [](DictationApp&) {}, silence(2.3), 2300ms, InputState::error,
         QStringLiteral("error.mic_silent"), {SystemSound::beep},
         {"Recording was silent (2.3s) — input device muted?"},
         "ptt total=0ms capture=0 encode=0 provider=cloud audio=2.3s/0KB result=failed(silent)", 0, false, false},
        {"a lost connection",
         [](DictationApp& d) {
             // Replacing the provider before the press is enough for it to be used at the release.
             // The script's one outcome is the failure.
             d.provider = std::make_shared<ScriptedTranscriptionProvider>(
                 std::vector<ScriptedTranscriptionProvider::Outcome>{ScriptedTranscriptionProvider::fails(
                     NetworkError(NetworkErrorKind::connectionLost, 56, "reset by peer"))});
         },
         tone(2.3), 2300ms, InputState::error, QStringLiteral("error.connection_lost"), {SystemSound::beep},
         {"Transcription failed (cloud): " +
          SecretRedactor::redact(NetworkError(NetworkErrorKind::connectionLost, 56, "reset by peer").what())},
         "ptt total=0ms capture=0 encode=0 provider=cloud audio=2.3s/71KB result=failed(NetworkError(connectionLost))",
         1, false, false},
        {"401 in cloud mode",
         [](DictationApp& d) {
             d.provider = std::make_shared<ScriptedTranscriptionProvider>(
                 std::vector<ScriptedTranscriptionProvider::Outcome>{ScriptedTranscriptionProvider::fails(
                     GroqAPIError::httpError(401, R"({"error":"Invalid API Key"})", DictationApp::kGroqKey))});
         },
         tone(2.3), 2300ms, InputState::error, QStringLiteral("error.api_key_rejected"), {SystemSound::beep},
         {"Transcription failed (cloud): " +
          SecretRedactor::redact(
              GroqAPIError::httpError(401, R"({"error":"Invalid API Key"})", DictationApp::kGroqKey).what())},
         "ptt total=0ms capture=0 encode=0 provider=cloud audio=2.3s/71KB result=failed(HTTP 401)", 1, false, false},
        {"nothing left after filtering",
         [](DictationApp& d) {
             // With Japanese selected, the lone answer "Thank you." is filtered out. The dictation
             // still counts as completed, but nothing is pasted, saved or kept as the last
             // transcription.
             d.state().setSelectedLanguage("ja");
             d.provider = std::make_shared<ScriptedTranscriptionProvider>(
                 std::vector<ScriptedTranscriptionProvider::Outcome>{std::string("Thank you.")});
         },
         tone(2.3), 2300ms, InputState::completed, {}, {SystemSound::tink}, {},
         "ptt total=0ms capture=0 encode=0 transcribe=0 provider=cloud audio=2.3s/71KB result=ok", 1, false, false},
        {"untrusted: clipboard only",
         [](DictationApp& d) { d.trust->trusted = false; }, tone(2.3), 2300ms, InputState::error,
         QStringLiteral("error.accessibility_paste"), {SystemSound::beep},
         {"Paste skipped: Accessibility not granted; text left on clipboard"},
         "ptt total=0ms capture=0 encode=0 transcribe=0 correct=0 save=0 provider=cloud audio=2.3s/71KB "
         "result=failed(clipboardOnly)",
         1, false, true},
        {"keystroke not posted: clipboard only",
         [](DictationApp& d) { d.injector->posts = false; }, tone(2.3), 2300ms, InputState::error,
         QStringLiteral("error.accessibility_paste"), {SystemSound::beep},
         {"Paste skipped: Accessibility not granted; text left on clipboard"},
         "ptt total=0ms capture=0 encode=0 transcribe=0 correct=0 save=0 provider=cloud audio=2.3s/71KB "
         "result=failed(clipboardOnly)",
         1, false, true},
        {"no store", [](DictationApp& d) { d.state().setTranscriptStore(nullptr); }, tone(2.3), 2300ms,
         InputState::completed, {}, {SystemSound::tink}, {},
         "ptt total=50ms capture=0 encode=0 transcribe=0 correct=0 save=0 paste=50 provider=cloud "
         "audio=2.3s/71KB result=ok",
         1, true, false},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        DictationApp d;
        d.start();
        c.arrange(d);
        // Taken after arrange, so in the case that removes the store this pointer is null and the
        // checks on saved records are skipped.
        const std::shared_ptr<TranscriptStore> store = d.state().transcriptStore();
        // A known text on the clipboard makes it visible whether the dictation wrote there;
        // outcomes without a text must leave it as it was.
        QGuiApplication::clipboard()->setText(QStringLiteral("earlier contents"));
        d.press();
        if (!c.audio.empty()) d.deliver(c.audio);
        d.hold(c.held);
        // Drops the press's sound, since the table lists only what is played from the release on.
        d.sounds->calls.clear();
        d.release();
        d.finishDictation();

        EXPECT_EQ(d.state().inputState().kind, c.stateAfter);
        if (c.stateAfter == InputState::error) {
            EXPECT_EQ(d.state().inputState().message, c.message);
        }
        if (c.stateAfter == InputState::idle) {
            EXPECT_EQ(d.state().notice(), c.message);
        }
        EXPECT_EQ(d.played(), c.sounds);
        std::vector<std::string> appLines{"PTT mic start 0ms"};
        appLines.insert(appLines.end(), c.appStateLines.begin(), c.appStateLines.end());
        EXPECT_EQ(d.lines("AppState"), appLines);
        EXPECT_EQ(d.lines("Latency"), c.summary ? std::vector<std::string>{*c.summary} : std::vector<std::string>{});

        // The outcomes and calls are known only to the scripted provider, so a case that put in
        // another type would fail here rather than crash below.
        auto* scripted = dynamic_cast<ScriptedTranscriptionProvider*>(d.provider.get());
        ASSERT_NE(scripted, nullptr);
        EXPECT_EQ(scripted->callCount(), c.uploads);
        if (c.uploads > 0) {
            const auto calls = scripted->calls();
            // The upload is a WAV file: a 44-byte header, then two bytes for each sample. For 0.5
            // s that is 44 + 2 × 8000 = 16044 bytes, the 15KB in that case's summary. This holds
            // because the cases that upload deliver exactly as much audio as the key is held.
            EXPECT_EQ(calls[0].audio.size(), 44 + 2 * velory::test::samples(
                                                      std::chrono::duration<double>(c.held).count()));
            EXPECT_EQ(std::string(calls[0].audio.begin(), calls[0].audio.begin() + 4), "RIFF");
            EXPECT_EQ(calls[0].configuration.apiKey, DictationApp::kGroqKey);
            EXPECT_EQ(calls[0].configuration.responseFormat, "json");
        }
        // A keystroke that could not be posted was still tried.
        EXPECT_EQ(d.injector->attempts, c.pasted || !d.injector->posts ? 1 : 0);
        // The text counts as delivered if it was pasted or at least left on the clipboard. In both
        // cases it must also be the last transcription, but only the second marks the paste as
        // manual.
        const bool delivered = c.pasted || c.message == QStringLiteral("error.accessibility_paste");
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  delivered ? QStringLiteral("hello world") : QStringLiteral("earlier contents"));
        EXPECT_EQ(d.state().lastTranscription().has_value(), delivered);
        EXPECT_EQ(d.state().lastPasteWasManual(), c.message == QStringLiteral("error.accessibility_paste"));

        // Saving goes on in the background after the dictation has finished. Without this wait the
        // queries below could run before the record is written.
        d.state().dictation().waitForSaves();
        if (store) {
            const auto records = store->fetchRecent(10, 0).get();
            // Asserted, because records[0] is read when a save is expected.
            ASSERT_EQ(records.size(), c.saved ? 1U : 0U);
            const auto usage = store->fetchUsage(1).get();
            EXPECT_EQ(usage.size(), c.saved ? 1U : 0U);
            if (c.saved) {
                // The stored record must equal the one shown as the last transcription in every
                // field that its comparison covers, not just in its text.
                EXPECT_EQ(records[0], *d.state().lastTranscription());
                EXPECT_EQ(records[0].text, "hello world");
                EXPECT_EQ(usage[0].count, 1);
                EXPECT_DOUBLE_EQ(usage[0].totalSeconds, std::chrono::duration<double>(c.held).count());
            }
        }
        if (c.stateAfter == InputState::completed) {
            // Back to rest after 2 s, or 1 s when nothing was recognised.
            d.hold(c.pasted ? 1999ms : 999ms);
            QCoreApplication::processEvents();
            EXPECT_EQ(d.state().inputState().kind, InputState::completed);
            d.hold(1ms);
            processEventsUntil([&] { return d.state().inputState().kind == InputState::idle; });
        }
    }
}

TEST(DictationRelease, TheRecordCarriesTheTextItsLanguageSourceAndDuration) {
    DictationApp d;
    d.start();
    d.state().setSelectedLanguage("en");
    // The name reported as the active application becomes the record's source.
    d.active->active = QStringLiteral("Text Editor");
    d.press();
    d.deliver(tone(2.3));
    d.hold(2300ms);
    d.release();
    d.finishDictation();
    const auto& record = d.state().lastTranscription();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text, "hello world");
    EXPECT_EQ(record->languageCode, "en");
    EXPECT_EQ(record->sourceApp, "Text Editor");
    EXPECT_DOUBLE_EQ(record->durationSeconds, 2.3);
    // The record is stamped before the paste, which takes 50 ms on the manual clock, so its time
    // lies that much behind the present. The cast matches the millisecond precision of the stored
    // timestamp.
    EXPECT_EQ(record->timestamp, std::chrono::time_point_cast<std::chrono::milliseconds>(d.clock().wallNow() - 50ms));
}

TEST(DictationRelease, WithoutAFixedLanguageTheRecordTakesTheTextsDominantLanguage) {
    struct Case {
        std::string answer;
        std::string language;
    };
    // Digits alone belong to no language, so the code stays empty instead of being guessed; the
    // text is still recorded.
    for (const Case& c : {Case{"今日はとても良い天気ですね。午後は公園を散歩しましょう。", "ja"},
                          Case{"The weather is lovely today, so let us take a walk in the park.", "en"},
                          Case{"12345", ""}}) {
        SCOPED_TRACE(c.language);
        DictationApp d;
        d.start();
        // An empty selection means automatic, which leaves the language to be told from the text
        // itself.
        d.state().setSelectedLanguage("");
        d.provider = std::make_shared<ScriptedTranscriptionProvider>(
            std::vector<ScriptedTranscriptionProvider::Outcome>{c.answer});
        d.press();
        d.deliver(tone(1.0));
        d.hold(1s);
        d.release();
        d.finishDictation();
        ASSERT_TRUE(d.state().lastTranscription());
        EXPECT_EQ(d.state().lastTranscription()->languageCode, c.language);
    }
}

TEST(DictationRelease, ASecondReleaseWhileTranscribingIsIgnored) {
    DictationApp d;
    d.start();
    // Returns with the transcription still pending: the held provider gives no answer until the
    // test supplies one. That keeps the state at processing for the release and the press that
    // follow.
    d.dictateIntoHeldProvider(tone(1.0), 1s);
    d.release();
    d.press();  // refused meanwhile
    EXPECT_EQ(d.state().inputState().kind, InputState::processing);
    EXPECT_EQ(d.state().notice(), QStringLiteral("notice.still_processing"));
    d.held->answer("once");
    d.finishDictation();
    // One provider call, one summary and one keystroke: neither the extra release nor the refused
    // press may start a second run.
    EXPECT_EQ(d.held->calls(), 1);
    EXPECT_EQ(d.lines("Latency").size(), 1U);
    EXPECT_EQ(d.injector->attempts, 1);
}

TEST(DictationRelease, AHangingNetworkTranscriptionTimesOutAtSixtySeconds) {
    DictationApp d;
    d.start();
    d.dictateIntoHeldProvider(tone(1.0), 1s);
    // At 59 s the call must still be waiting; the next second reaches the limit of 60.
    d.hold(59s);
    QCoreApplication::processEvents();
    EXPECT_EQ(d.state().inputState().kind, InputState::processing);
    d.hold(1s);
    d.finishDictation();
    // Running out of time also stops the provider, so the abandoned call does not go on in the
    // background.
    EXPECT_EQ(d.held->stopped(), 1);
    EXPECT_EQ(d.state().inputState(), InputState::makeError(QStringLiteral("error.transcription_timeout")));
    // The press's sound is still in the list here, because this test does not clear it as the
    // table test does.
    EXPECT_EQ(d.played(), (Sounds{SystemSound::pop, SystemSound::beep}));
    EXPECT_EQ(d.lines("AppState"),
              (std::vector<std::string>{"PTT mic start 0ms",
                                        "Transcription failed (cloud): The operation did not finish within its time "
                                        "limit."}));
    // The total counts the stages that finished, so the sixty seconds spent on the abandoned
    // transcription do not appear in it.
    EXPECT_EQ(d.lines("Latency"), std::vector<std::string>{"ptt total=0ms capture=0 encode=0 provider=cloud "
                                                           "audio=1.0s/31KB result=failed(DeadlineExceededError)"});
}

TEST(DictationRelease, LocalModeHandsOverHeaderlessSixteenBitSamplesWithoutALimit) {
    DictationApp d;
    // A model on disk makes the mode configured; the scripted provider stands in for it.
    const auto variant = "openai_whisper-tiny";
    std::filesystem::create_directories(*d.app.services.modelsDirectory / variant);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before start() can look for it.
    std::ofstream(*d.app.services.modelsDirectory / variant / "ggml-tiny.bin", std::ios::binary)
        << velory::test::TinyWhisperModel::bytes({});
    // Put in place before start(), so that no attempt to load the tiny file as a real model can
    // succeed. The dictation has to manage with the provider the test supplies.
    d.app.services.loadLocalModel = [](const auto&, const std::string&) -> std::shared_ptr<LocalWhisperProvider> {
        throw std::runtime_error("not loaded in this test");
    };
    d.start();
    d.state().modelManager()->setSelectedModelVariant(variant);
    d.state().setSelectedMode(TranscriptionMode::local);
    // Makes sure that the file and the selected variant really count as a downloaded model;
    // otherwise the press would end in an error and the rest would say nothing about local mode.
    ASSERT_TRUE(d.state().isConfigured());
    d.logs->clear();

    const std::vector<float> audio = tone(2.3);
    d.dictateIntoHeldProvider(audio, 2300ms);
    // Local transcription receives the bare 16-bit samples without a WAV header. Nothing is
    // encoded, which is why the summary below gives 0KB for 2.3 s of audio.
    EXPECT_EQ(d.held->audio(0), AudioBufferConverter::int16PCMData(audio));
    // Ten times the network limit passes, and the provider must neither be stopped nor the state
    // leave processing.
    d.hold(10min);  // no limit in local mode
    drainPostedEvents();
    EXPECT_EQ(d.state().inputState().kind, InputState::processing);
    EXPECT_EQ(d.held->stopped(), 0);
    d.held->answer("local words");
    d.finishDictation();
    EXPECT_EQ(d.state().inputState().kind, InputState::completed);
    // The wait is part of the finished transcribe stage this time: 600000 ms plus 50 for the paste
    // make the total of 600050.
    EXPECT_EQ(d.lines("Latency"),
              std::vector<std::string>{"ptt total=600050ms capture=0 encode=0 transcribe=600000 correct=0 save=0 "
                                       "paste=50 provider=local audio=2.3s/0KB result=ok"});
}

TEST(DictationRelease, AnOlderResetLeavesANewerDictationAlone) {
    DictationApp d;
    d.start();
    d.press();
    d.deliver(tone(1.0));
    d.hold(1s);
    d.release();
    d.finishDictation();
    ASSERT_EQ(d.state().inputState().kind, InputState::completed);
    // Still completed at this point, as the return to rest is due 2 s after the paste. The new
    // press therefore comes while the old reset is pending.
    d.hold(1s);
    d.press();
    EXPECT_EQ(d.state().inputState().kind, InputState::recording);
    // 1 s and 1.5 s make 2.5 s, past the old reset's moment. It must notice that the state is no
    // longer its own and leave the recording running.
    d.hold(1500ms);  // the first dictation's reset comes due while this one records
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(d.state().inputState().kind, InputState::recording);
}

TEST(DictationRelease, NoLogLineCarriesAKeyAUrlOrAHomePath) {
    DictationApp d;
    d.start();
    // One message with a URL, a key and a home path, so a single failure tests all three kinds of
    // secret.
    const std::string description = std::string("upload to https://api.example.test/v1/audio?key=") +
                                    DictationApp::kGroqKey + " failed, saved to /home/tester/velory/dump.wav";
    d.provider = std::make_shared<ScriptedTranscriptionProvider>(std::vector<ScriptedTranscriptionProvider::Outcome>{
        ScriptedTranscriptionProvider::fails(std::runtime_error(description))});
    d.press();
    d.deliver(tone(1.0));
    d.hold(1s);
    d.release();
    d.finishDictation();
    // An error of no known kind gives the generic message, so its description never reaches the
    // user interface.
    EXPECT_EQ(d.state().inputState(), InputState::makeError(QStringLiteral("error.generic")));
    EXPECT_EQ(d.lines("AppState"), (std::vector<std::string>{"PTT mic start 0ms", "Transcription failed (cloud): " +
                                                                                      SecretRedactor::redact(description)}));
    EXPECT_EQ(d.lines("Latency"), std::vector<std::string>{"ptt total=0ms capture=0 encode=0 provider=cloud "
                                                           "audio=1.0s/31KB result=failed(runtime_error)"});
    // The expected line above is built with the same redactor and would match even if that left
    // something in. This loop looks for the raw fragments themselves, in every captured line of
    // any category.
    for (const auto& entry : d.logs->entries()) {
        EXPECT_EQ(entry.message.find("gsk_"), std::string::npos) << entry.message;
        EXPECT_EQ(entry.message.find("https://"), std::string::npos) << entry.message;
        EXPECT_EQ(entry.message.find("/home/tester"), std::string::npos) << entry.message;
    }
}

}  // namespace
}  // namespace velory::app
