// Shared set-up of the dictation tests: a TestApp (ManualClock, simulated audio, the real
// transcript store in a fresh folder) with the desktop's fakes, the real paste service on
// the offscreen clipboard, a 16 kHz mono microphone, a captured log, and a scripted
// provider in place of the mode's provider assembly.
//
// Driving a dictation: press(), deliver audio, hold() on the clock, release(), then
// finishDictation(), which runs the event loop until the road has ended. The one wait on
// the clock on its way is the paste's keystroke delay: the clock moves by exactly that
// much once the text is on the clipboard, so every stage time in a summary line is known.
#pragma once

#include "velory/app/AppState.h"
#include "velory/dictation/ClipboardPasteService.h"
#include "velory/app/DictationController.h"
#include "velory/dictation/GlobalShortcutService.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/platform/ClipboardReadWatcher.h"
#include "velory/platform/qt/QtPasteClipboard.h"

#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"
#include "tests/app/AppStateTesting.h"
#include "tests/fakes/ScriptedTranscriptionProvider.h"
#include "tests/fakes/app/FakeDesktop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <condition_variable>
#include <ostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velory::app {

// Test failures show the state by name.
inline void PrintTo(const InputState& state, std::ostream* out) {
    static const char* const names[] = {"idle", "recording", "processing", "completed", "error"};
    *out << names[state.kind];
    if (state.kind == InputState::error) *out << "(" << state.message.toStdString() << ")";
}

}  // namespace velory::app

namespace velory::app::test {

using namespace std::chrono_literals;

// A provider that holds every call until the test answers it or the call is stopped (then
// CancellationError). Records the audio it was given.
class HeldTranscriptionProvider final : public TranscriptionProvider {
public:
    std::string transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration&,
                           std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        audio_.emplace_back(audio.begin(), audio.end());
        changed_.notify_all();
        std::stop_callback wake(stop, [this] {
            std::lock_guard inner(mutex_);
            changed_.notify_all();
        });
        changed_.wait(lock, [&] { return answer_.has_value() || stop.stop_requested(); });
        if (answer_) return *answer_;
        ++stopped_;
        throw CancellationError();
    }
    void answer(std::string text) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(text);
        changed_.notify_all();
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(audio_.size());
    }
    int stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    std::vector<std::uint8_t> audio(std::size_t call) {
        std::lock_guard lock(mutex_);
        return audio_.at(call);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::uint8_t>> audio_;
    std::optional<std::string> answer_;
    int stopped_ = 0;
};

class DictationApp {
public:
    static constexpr const char* kGroqKey = "gsk_TESTKEYdictation0123456789abcdefghij";

    DictationApp() {
        app.services.desktop.microphonePermission = permission;
        permission->authorization = MicrophoneAuthorization::authorized;
        app.services.desktop.soundPlayer = sounds;
        app.services.desktop.keyboardLanguage = keyboard;
        app.services.desktop.modifierState = modifiers;
        app.services.desktop.activeApplication = active;
        app.services.desktop.pasteService = std::make_shared<ClipboardPasteService>(
            clipboard, *trust, *injector, reads, *app.services.taskClock);
        app.audio().addSource({4, "test-mic", "Test Microphone", false, {16000, 1, SampleLayout::interleaved}});
        app.audio().setDefaultSource("test-mic");
        app.settings().set("offlineFallbackEnabled", false);
        app.settings().set("transcriptionMode", std::string("cloud"));
        log::addSink(logs);
    }
    ~DictationApp() {
        if (app.state) {
            held->answer("");  // a flow still waiting on it ends
            processEventsUntil([&] { return !app.state->isTranscribing(); });
            app.state->dictation().waitForSaves();
            app.stop();
        }
        QCoreApplication::processEvents();
        log::removeSink(logs);
        QGuiApplication::clipboard()->clear();
    }

    // Cloud mode with a Groq key; the scripted provider answers every mode.
    AppState& start() {
        AppState& state = app.start();
        state.setApiKey(kGroqKey);
        state.dictation().setProviderFactory([this](TranscriptionMode) { return provider; });
        logs->clear();
        return state;
    }
    AppState& state() { return *app.state; }
    ManualClock& clock() { return app.clock(); }

    void press() { state().startRecording(); }
    void deliver(const std::vector<float>& samples) { ASSERT_TRUE(app.audio().deliver(samples)); }
    void hold(Clock::Duration duration) { clock().advance(duration); }
    void release() { flows.push_back(state().stopRecordingAndTranscribe()); }
    // A dictation of `audio` held `held` long whose transcription waits in `held` (the
    // provider) until the test answers it.
    void dictateIntoHeldProvider(const std::vector<float>& audio, Clock::Duration duration) {
        provider = held;
        press();
        deliver(audio);
        hold(duration);
        release();
        processEventsUntil([&] { return held->calls() == 1; });
    }
    void finishDictation() { finishDictation(QGuiApplication::clipboard()->text()); }
    // `clipboardBeforeRelease`: the clipboard's text before the release was handled. A
    // caller whose release is handled inside an event loop of its own (a key let go on the
    // X server) takes it before that: by the time it gets here the road may already have
    // written the text and be sleeping its keystroke delay, and a snapshot taken now would
    // never see the clipboard change.
    void finishDictation(const QString& clipboardBeforeRelease) {
        const int keystrokes = injector->attempts;
        const QString& before = clipboardBeforeRelease;
        bool advanced = false;
        processEventsUntil([&] {
            if (!state().isTranscribing()) return true;
            const auto& record = state().lastTranscription();
            // The paste is sleeping its keystroke delay: the text is written, no keystroke yet.
            if (!advanced && trust->trusted && record && injector->attempts == keystrokes &&
                QGuiApplication::clipboard()->text() == QString::fromStdString(record->text) &&
                QGuiApplication::clipboard()->text() != before) {
                advanced = true;
                clock().advance(ClipboardPasteService::kKeystrokeDelay);
            }
            return false;
        });
    }
    // The messages of one category, in order.
    std::vector<std::string> lines(std::string_view category) {
        std::vector<std::string> found;
        for (const auto& entry : logs->entries())
            if (entry.category == category) found.push_back(entry.message);
        return found;
    }
    std::vector<SystemSound> played() {
        std::vector<SystemSound> found;
        for (const auto& call : sounds->calls)
            if (!call.cancel) found.push_back(call.sound);
        return found;
    }

    // The fakes first: the paste service inside `app` refers to them until it goes.
    std::shared_ptr<velory::test::FakeMicrophonePermission> permission =
        std::make_shared<velory::test::FakeMicrophonePermission>();
    std::shared_ptr<velory::test::FakeSoundPlayer> sounds = std::make_shared<velory::test::FakeSoundPlayer>();
    std::shared_ptr<velory::test::FakeKeyboardLanguage> keyboard = std::make_shared<velory::test::FakeKeyboardLanguage>();
    std::shared_ptr<velory::test::FakeModifierState> modifiers = std::make_shared<velory::test::FakeModifierState>();
    std::shared_ptr<velory::test::FakeActiveApplication> active = std::make_shared<velory::test::FakeActiveApplication>();
    std::shared_ptr<velory::test::FakeAccessibilityTrust> trust = std::make_shared<velory::test::FakeAccessibilityTrust>();
    std::shared_ptr<velory::test::FakeKeystrokeInjector> injector =
        std::make_shared<velory::test::FakeKeystrokeInjector>();
    NoClipboardReadWatcher reads;
    qt::QtPasteClipboard clipboard{QGuiApplication::clipboard()};
    TestApp app;
    std::shared_ptr<log::CaptureLogSink> logs = std::make_shared<log::CaptureLogSink>();
    std::shared_ptr<HeldTranscriptionProvider> held = std::make_shared<HeldTranscriptionProvider>();
    std::shared_ptr<TranscriptionProvider> provider =
        std::make_shared<velory::test::ScriptedTranscriptionProvider>(
            std::vector<velory::test::ScriptedTranscriptionProvider::Outcome>{std::string("hello world")});
    std::vector<QCoro::Task<>> flows;
};

}  // namespace velory::app::test
