// DictationController: the push-to-talk dictation road from the key press to the pasted
// text, the bodies of AppState's dictation operations. A press decides whether a dictation
// may start, checks the mode's credentials and the microphone permission, starts the
// capture and arms a watchdog that ends a recording nobody releases. The release stops the
// capture, drops holds that are too short, encodes the audio on the pool, transcribes it
// under a deadline with the mode's provider, cleans the text, detects its language, has it
// corrected, pastes it, saves it with the day's usage in the background and shows the
// outcome. Every dictation that gets past the too-short check is timed stage by stage and
// ends with one summary line in the "Latency" log category.
//
// A recording whose transcription fails is kept (KeptRecording) until a retry delivers it,
// the next failure replaces it, or its lifetime ends; retryKeptRecording() sends it through
// the same road again with the settings of the moment.
//
// AppState owns the one controller and forwards its operations to it. GUI thread only;
// the encode, the transcription and the save run on AppState's pool, and every suspension
// of a flow checks that the controller still exists before it touches AppState again.
// The destructor stops a transcription in flight and waits for the saves it started, so
// the store is never torn down under a save.
#pragma once

#include "velory/app/InputState.h"
#include "velory/dictation/KeptRecording.h"
#include "velory/tasks/TaskHandle.h"
#include "velory/app/TranscriptionMode.h"

#include "VeloryCore/audio/CapturedAudio.h"
#include "VeloryCore/domain/PTTLatencyTrace.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/storage/TranscriptRecord.h"
#include "VeloryCore/support/Clock.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace velory {
class TranscriptStore;
class TranscriptionProvider;
}  // namespace velory

namespace velory::app {

class AppState;
class SoundEffectPlayer;
enum class SystemSound;

class DictationController final : public QObject {
    Q_OBJECT

public:
    // The limits of one dictation.
    static constexpr std::chrono::seconds kNetworkTranscriptionTimeout{60};
    static constexpr std::chrono::seconds kCorrectionTimeout{8};
    static constexpr std::chrono::milliseconds kModifierWaitTimeout{100};
    static constexpr std::chrono::milliseconds kModifierPollInterval{10};
    static constexpr std::chrono::seconds kEmptyResultResetDelay{1};

    // The recording of one dictation, ready for the provider.
    struct EncodedAudio {
        std::vector<float> samples;  // 16 kHz mono
        bool silent = false;
        std::optional<std::vector<std::uint8_t>> wav;
    };

    explicit DictationController(AppState& state, QObject* parent = nullptr);
    ~DictationController() override;
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    // The press: start, refuse (still processing: a notice and "Funk") or ignore
    // (recording), then the preflight and, when the microphone may be used, the capture.
    void startRecording();
    // After the microphone prompt: starts the capture when granted and the push-to-talk
    // key is still held; an error when refused.
    void continueAfterMicrophonePermission(bool granted);
    void startCapture();
    // Cancels the previous watchdog and arms a new one: after the maximum recording
    // duration it stops a recording still running, as a release would.
    void startRecordingWatchdog();

    // The release: the whole road from the capture's stop to the outcome. Does nothing
    // while a transcription runs or when nothing is recording. Never throws.
    QCoro::Task<> stopRecordingAndTranscribe();

    // The recording's 16 kHz samples, whether they are silent, and a WAV only when wanted
    // and not silent. Any thread.
    static EncodedAudio encodeCapturedAudio(std::vector<float> samples, bool wantWav);
    // Blocking, for the pool: the provider's call, under `timeout` unless local. Throws
    // the provider's error, or DeadlineExceededError when the time is up.
    static std::string transcribeWithDeadline(TranscriptionProvider& provider, const std::vector<std::uint8_t>& audio,
                                              const WhisperConfiguration& configuration, bool isLocal,
                                              Clock& clock, std::stop_token stop);
    // After `delay`, AppState goes idle when `predicate` holds for its state then.
    void scheduleIdleReset(Clock::Duration delay, std::function<bool(const InputState&)> predicate);
    // Blocking, for the pool: saves the record, then counts the seconds in today's usage,
    // also when the save failed. Failures are logged, never thrown.
    static void saveTranscriptAndUsage(TranscriptStore& store, const TranscriptRecord& record, double seconds);
    // The trace's summary line in the "Latency" category.
    static void logLatencyTrace(const PTTLatencyTrace& trace, const std::optional<std::string>& failure);
    // True when none of Shift, Control and Alt is held.
    bool modifiersReleased();

    // Waits until every save started so far has finished (for tests and shutdown).
    void waitForSaves();

    // The recording of the last dictation whose transcription failed, while it is kept.
    const KeptRecording& keptRecording() const { return kept_; }
    bool hasKeptRecording() const { return kept_.has(); }
    // Transcribes the kept recording again with the current mode and settings and delivers
    // it as any dictation: pasted into the window focused then, saved with its usage, and
    // the recording deleted. A failure shows its message and keeps the recording. Does
    // nothing while a dictation records or transcribes, or when nothing is kept (or its
    // lifetime is over).
    QCoro::Task<> retryKeptRecording();

    // Stands in for the mode's provider assembly, the local model's load included: tests
    // hand in a scripted provider. The road is otherwise unchanged.
    using ProviderFactory = std::function<std::shared_ptr<TranscriptionProvider>(TranscriptionMode)>;
    void setProviderFactory(ProviderFactory factory) { providerFactory_ = std::move(factory); }

Q_SIGNALS:
    // A recording was kept, or the kept one was deleted.
    void keptRecordingChanged();

private:
    // What the transcription and the delivery need of one dictation.
    struct Take {
        TranscriptionMode mode;
        double duration = 0;
        std::string language;
        std::vector<float> samples;  // empty for a kept recording: it has the WAV only
        std::shared_ptr<const std::vector<std::uint8_t>> wav;  // none in local mode
        bool fromKept = false;
    };

    void play(SystemSound sound);
    void fail(const QString& message);
    // The preflight's message when the mode lacks its key or model; none when configured.
    std::optional<QString> missingConfigurationMessage() const;
    QCoro::Task<> transcribeAndDeliver(Take take, std::shared_ptr<PTTLatencyTrace> trace);
    void failTranscription(const std::exception_ptr& error, const std::shared_ptr<PTTLatencyTrace>& trace,
                           const Take* take = nullptr);
    void keep(const Take& take);
    void discardKeptRecording();
    // Deletes the kept recording when its lifetime is over by the wall clock.
    void expireKeptRecording();
    void finish(const std::shared_ptr<PTTLatencyTrace>& trace, const std::optional<std::string>& failure);
    QCoro::Task<> waitForModifiers();
    QCoro::Task<bool> pasteText(QString text, std::shared_ptr<PTTLatencyTrace> trace);
    std::optional<std::string> detectLanguage(const std::string& text);
    void startSave(const TranscriptRecord& record, double seconds);

    AppState& state_;
    std::unique_ptr<SoundEffectPlayer> startSound_;
    std::stop_source shutdown_;  // ends a transcription in flight when the controller goes
    std::vector<QFuture<void>> saves_;
    ProviderFactory providerFactory_;
    KeptRecording kept_;
    TaskHandle keptExpiry_;  // deletes the kept recording at the end of its lifetime
};

}  // namespace velory::app
