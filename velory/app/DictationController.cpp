/*
 * Runs each dictation as a chain of coroutines on the GUI thread and hands the heavy work to a
 * pool. AppState's input state and transcribing flag gate the entry points: a started capture sets
 * the state to recording, the release turns it to processing and raises the flag, and finish()
 * lowers the flag once the outcome is shown. Fresh and kept recordings meet in
 * transcribeAndDeliver(); when the transcription fails there, failTranscription() stores a fresh
 * one for a retry. The controller can be destroyed while a flow waits, so the flows test a
 * QPointer to it before they touch members again.
 */
#include "velory/app/DictationController.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/app/ErrorMessages.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/app/MicrophoneAccess.h"
#include "velory/tasks/PoolTask.h"
#include "velory/dictation/SoundEffectPlayer.h"
#include "velory/tasks/TaskClock.h"
#include "velory/tasks/TaskHandle.h"

#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "VeloryCore/domain/DictationLanguage.h"
#include "VeloryCore/domain/HallucinationFilter.h"
#include "VeloryCore/domain/PushToTalkRules.h"
#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/platform/LanguageDetector.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"
#include "VeloryCore/transcription/RepetitionFilter.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"
#include "VeloryCore/transcription/net/DeadlineExceededError.h"
#include "VeloryCore/transcription/net/RetryAndDeadline.h"

#include <QApplication>
#include <QCoroFuture>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velory::app {
namespace {

std::shared_ptr<spdlog::logger> appLog() { return log::logger("AppState"); }

// Negative when `to` lies before `from`, which a wall clock allows if it is set back in between.
double secondsBetween(Clock::WallTime from, Clock::WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

DictationController::DictationController(AppState& state, QObject* parent)
    : QObject(parent),
      state_(state),
      kept_(state.services().keptRecordingFolder.value_or(KeptRecording::defaultFolder())) {
    // Without a sound player startSound_ stays null, and startCapture() tests for that.
    if (const auto& sounds = state_.services().desktop.soundPlayer)
        startSound_ = std::make_unique<SoundEffectPlayer>(*sounds);
}

DictationController::~DictationController() {
    // The transcription job is asked to stop but not waited for: it holds shared pointers to its
    // provider, audio, trace and clock, so it does not need this object. The saves are waited for.
    keptExpiry_.cancel();
    shutdown_.request_stop();
    waitForSaves();
}

void DictationController::play(SystemSound sound) {
    if (const auto& sounds = state_.services().desktop.soundPlayer) sounds->play(sound);
}

// No idle reset is scheduled here, so the error stays until something else sets the input state.
// The transcribing flag is not touched either: a flow that has raised it must still call finish().
void DictationController::fail(const QString& message) {
    state_.setInputState(InputState::makeError(message));
    play(SystemSound::beep);
}

// ---- The press ----

void DictationController::startRecording() {
    // Both early returns leave the input state as it is, so a press during a recording or a
    // transcription does not disturb the dictation under way.
    switch (PushToTalkRules::response(state_.inputState().activity())) {
    case PressResponse::ignore: return;
    case PressResponse::refuseBusy:
        state_.setNotice(qtTrId("notice.still_processing"));
        play(SystemSound::funk);
        return;
    case PressResponse::startRecording: break;
    }

    // Clears what the last dictation left behind, such as an error. This must stay below the
    // switch, or a refused press would wipe the state of the dictation still running.
    state_.setInputState(InputState::makeIdle());
    state_.setNotice(std::nullopt);
    state_.setLastPasteWasManual(false);

    // Checked ahead of the microphone, so a mode that cannot transcribe neither raises the
    // permission prompt nor records.
    if (const auto missing = missingConfigurationMessage()) {
        fail(*missing);
        return;
    }

    // With no permission service the microphone counts as authorized.
    const std::shared_ptr<MicrophonePermission> permission = state_.services().desktop.microphonePermission;
    const MicrophoneAuthorization status =
        permission ? permission->status() : MicrophoneAuthorization::authorized;
    switch (status) {
    case MicrophoneAuthorization::restricted:
    case MicrophoneAuthorization::denied: fail(qtTrId("error.mic_permission_denied")); return;
    case MicrophoneAuthorization::notDetermined:
        // The press itself records nothing: the answer comes later, and the key may be up
        // by then.
        [](QPointer<DictationController> self, std::shared_ptr<MicrophonePermission> permission) -> QCoro::Task<> {
            // The lambda captures nothing on purpose of lifetime: parameters are copied into the
            // coroutine's frame, while captures would die with the temporary lambda at the first
            // suspension. The shared pointer thus keeps the permission object alive until the
            // answer comes.
            QCoro::Task<bool> request = requestMicrophoneAccess(*permission);
            const bool granted = co_await request;
            if (!self) co_return;
            self->continueAfterMicrophonePermission(granted);
        }(QPointer<DictationController>(this), permission);
        return;
    case MicrophoneAuthorization::authorized: break;
    }
    startCapture();
}

std::optional<QString> DictationController::missingConfigurationMessage() const {
    if (state_.isConfigured()) return std::nullopt;
    switch (state_.selectedMode()) {
    case TranscriptionMode::cloud: return qtTrId("error.api_key_missing");
    case TranscriptionMode::local: return qtTrId("error.model_not_downloaded");
    case TranscriptionMode::proxy: break;
    }
    // Reached by the proxy mode, and by any value that no case names.
    return qtTrId(kServiceKeyMissingKey);
}

void DictationController::continueAfterMicrophonePermission(bool granted) {
    if (!granted) {
        fail(qtTrId("error.mic_permission_denied"));
        return;
    }
    // The key is asked for its state now, not as it was at the press. When it is already up
    // nothing happens: the state stays idle, no message appears, and the user presses again.
    HotkeyManager* hotkeys = state_.hotkeyManager();
    if (hotkeys != nullptr && hotkeys->isRightCommandDown()) startCapture();
}

void DictationController::startCapture() {
    // Comes before t0, so its cost is not counted in the logged microphone start time.
    state_.prewarmConnections();
    Clock& clock = *state_.services().clock;
    const Clock::MonotonicTime t0 = clock.now();
    try {
        // When this throws, the state has not become recording and no watchdog is armed, so the
        // key's release finds nothing to stop.
        state_.audioCapture().start(state_.selectedMicDeviceID());
    } catch (const std::exception& error) {
        appLog()->error("Recording failed to start: {}", SecretRedactor::redact(error.what()));
        fail(userFacingMessage(error));
        return;
    }
    // Rounds to whole milliseconds: a start that took 42.6 ms is logged as 43.
    const auto startMs =
        std::llround(std::chrono::duration<double, std::milli>(clock.now() - t0).count());
    appLog()->info("PTT mic start {}ms", static_cast<long long>(startMs));

    // Set only once the capture runs, because the release acts on this state. The start time is
    // read after the engine's start as well, so a slow start does not lengthen the measured
    // recording.
    state_.setInputState(InputState::makeRecording());
    state_.setRecordingStartTime(clock.wallNow());
    startRecordingWatchdog();

    // Fixed for the whole recording, even when the layout changes while the key is held.
    std::string keyboard;
    // The string stays empty when following is off, when there is no layout service, or when the
    // layout's language cannot be told.
    if (state_.followKeyboardLanguage())
        if (const auto& layout = state_.services().desktop.keyboardLanguage)
            keyboard = currentKeyboardLanguage(*layout).value_or("");
    // Stored in AppState because the release runs as a separate call and reads it back for the
    // take.
    state_.setRecordingLanguage(
        DictationLanguage::effectiveLanguage(state_.selectedLanguage(), state_.followKeyboardLanguage(), keyboard));

    // Played last, so the sound tells the user that the capture is already running.
    if (startSound_) startSound_->playStartSound();
}

void DictationController::startRecordingWatchdog() {
    // The watchdog checks only that something is recording, not which recording it is. One left
    // over from a recording begun 40 s earlier would cut the new one 40 s short.
    if (const auto& previous = state_.recordingWatchdog()) previous->cancel();
    TaskClock& taskClock = state_.taskClock();
    TaskHandle watchdog = startTask([self = QPointer<DictationController>(this),
                                     &taskClock](std::stop_token stop) -> QCoro::Task<> {
        const auto limit = std::chrono::duration_cast<Clock::Duration>(PushToTalkRules::maximumRecordingDuration);
        const bool reached = co_await taskClock.sleepFor(limit, stop);
        // The token is read as well as the sleep's result, since a cancel can arrive after the
        // sleep has ended but before this line runs.
        if (!reached || stop.stop_requested() || !self) co_return;
        if (self->state_.inputState().kind != InputState::recording) co_return;
        appLog()->error("Recording reached the maximum length without a key release; stopping");
        // The key's release was never seen, so the manager would go on reporting it as held, and
        // continueAfterMicrophonePermission() relies on that answer.
        if (HotkeyManager* hotkeys = self->state_.hotkeyManager()) hotkeys->setRightCommandDown(false);
        // This call cancels the watchdog it is running in; the stop token is not looked at again
        // after it.
        QCoro::Task<> stopping = self->stopRecordingAndTranscribe();
        co_await stopping;
    });
    state_.setRecordingWatchdog(watchdog);
}

// ---- The release ----

QCoro::Task<> DictationController::stopRecordingAndTranscribe() {
    QPointer<DictationController> self(this);
    AppState& state = state_;
    // Both checks and the two changes of state below happen before the first suspension. When the
    // key's release and the watchdog come close together, the second one therefore finds the flag
    // up and returns.
    if (state.isTranscribing()) co_return;
    if (state.inputState().kind != InputState::recording) co_return;
    state.setIsTranscribing(true);
    if (const auto& watchdog = state.recordingWatchdog()) watchdog->cancel();
    state.setInputState(InputState::makeProcessing());

    const std::shared_ptr<Clock> clock = state.services().clock;
    const std::optional<Clock::WallTime> started = state.recordingStartTime();
    // A missing start time gives 0 seconds and is handled as too short.
    const double duration = started ? secondsBetween(*started, clock->wallNow()) : 0.0;
    if (!started || PushToTalkRules::isTooShort(PushToTalkRules::Seconds(duration))) {
        // This way out has no trace yet, so it lowers the flag itself instead of calling finish().
        // An error from stopping is dropped because the audio is thrown away anyway.
        state.setNotice(qtTrId("notice.too_short"));
        state.setInputState(InputState::makeIdle());
        try {
            state.audioCapture().stop();
        } catch (const std::exception&) {
        }
        state.setIsTranscribing(false);
        co_return;
    }

    // Read once and carried in the take, so changing the mode while the audio is encoded does not
    // switch the provider halfway.
    const TranscriptionMode mode = state.selectedMode();
    auto trace = std::make_shared<PTTLatencyTrace>(*clock);
    trace->setProvider(std::string(mode.rawValue()));

    // The engine converted the recording to 16 kHz while it was captured: only the
    // resampler's tail is left to do here.
    std::vector<float> samples;
    std::exception_ptr stopError;
    try {
        samples = state.audioCapture().stopAndConvert();
    } catch (...) {
        stopError = std::current_exception();
    }
    if (stopError) {
        // No take is passed, as there is no audio to keep: this failure adds nothing to retry.
        failTranscription(stopError, trace);
        co_return;
    }
    trace->mark(PTTLatencyTrace::Stage::capture);

    const bool wantWav = mode != TranscriptionMode::local;
    // The samples are moved into the job and moved on from there, which is why the lambda is
    // mutable; a long recording is not copied.
    QFuture<EncodedAudio> encoding = runOnPool(*state.services().pool, [samples = std::move(samples), wantWav]() mutable {
        return encodeCapturedAudio(std::move(samples), wantWav);
    });
    EncodedAudio encoded;
    // The error is held back until the controller is known to exist, because failTranscription()
    // is a member. The later awaits follow the same pattern.
    std::exception_ptr encodeError;
    try {
        encoded = co_await encoding;
    } catch (...) {
        encodeError = std::current_exception();  // a recording too long for a WAV
    }
    if (!self) co_return;
    if (encodeError) {
        failTranscription(encodeError, trace);
        co_return;
    }
    trace->mark(PTTLatencyTrace::Stage::encode);
    // The size is 0 in local mode and for silent audio, which have no WAV.
    trace->setAudio(duration, encoded.wav ? static_cast<std::int64_t>(encoded.wav->size()) : 0);

    // Tested before silence: encodeCapturedAudio() returns early for empty input and leaves
    // `silent` false.
    if (encoded.samples.empty()) {
        fail(qtTrId("error.no_audio_data"));
        finish(trace, "noAudio");
        co_return;
    }
    // Silent audio is neither sent to a provider nor kept for a retry.
    if (encoded.silent) {
        appLog()->error("Recording was silent ({:.1f}s) — input device muted?", duration);
        fail(qtTrId("error.mic_silent"));
        finish(trace, "silent");
        co_return;
    }

    Take take{mode, duration, state.recordingLanguage(), std::move(encoded.samples), nullptr};
    // Shared, so the transcription job and a later keep() use the same bytes.
    if (encoded.wav) take.wav = std::make_shared<const std::vector<std::uint8_t>>(std::move(*encoded.wav));
    QCoro::Task<> delivering = transcribeAndDeliver(std::move(take), trace);
    co_await delivering;
}

QCoro::Task<> DictationController::retryKeptRecording() {
    AppState& state = state_;
    if (state.isTranscribing()) co_return;
    const InputState::Kind kind = state.inputState().kind;
    if (kind == InputState::recording || kind == InputState::processing) co_return;
    // Must come before has(), so that a recording past its lifetime is deleted rather than sent.
    expireKeptRecording();
    if (!kept_.has()) co_return;

    state.setNotice(std::nullopt);
    state.setLastPasteWasManual(false);
    // The mode may have changed since the recording was kept: it must have what it needs.
    if (const auto missing = missingConfigurationMessage()) {
        // The flag is not up yet, so returning is enough. The recording stays kept and can be
        // retried once the mode is configured.
        fail(*missing);
        co_return;
    }
    std::optional<std::vector<std::uint8_t>> wav = kept_.read();
    if (!wav) {
        // Gone from under us (the cache was cleared): nothing left to offer.
        discardKeptRecording();
        fail(qtTrId("error.no_audio_data"));
        co_return;
    }
    // Raised only after the file has been read, so none of the returns above has to lower it.
    state.setIsTranscribing(true);
    state.setInputState(InputState::makeProcessing());

    const TranscriptionMode mode = state.selectedMode();
    // A copy, because a successful transcription discards the kept recording while this flow is
    // still running.
    const KeptRecording::Details details = *kept_.details();
    auto trace = std::make_shared<PTTLatencyTrace>(*state.services().clock);
    trace->setProvider(std::string(mode.rawValue()));
    trace->setAudio(details.durationSeconds, static_cast<std::int64_t>(wav->size()));
    // The language is the one stored with the recording, while the mode is the current one. The
    // samples stay empty.
    Take take{mode, details.durationSeconds, details.language, {},
              std::make_shared<const std::vector<std::uint8_t>>(std::move(*wav)), true};
    QCoro::Task<> delivering = transcribeAndDeliver(std::move(take), trace);
    co_await delivering;
}

QCoro::Task<> DictationController::transcribeAndDeliver(Take take, std::shared_ptr<PTTLatencyTrace> trace) {
    QPointer<DictationController> self(this);
    AppState& state = state_;
    const std::shared_ptr<Clock> clock = state.services().clock;
    const TranscriptionMode mode = take.mode;
    const std::string language = take.language;
    // Keys, model and prompt are copied here, so later changes to the settings do not reach a call
    // already waiting in the pool.
    const WhisperConfiguration configuration{state.apiKey(), state.selectedModel(), language,
                                             state.buildWhisperPrompt(language), "json"};
    const bool isLocal = mode == TranscriptionMode::local;

    std::shared_ptr<TranscriptionProvider> provider;
    if (providerFactory_) {
        provider = providerFactory_(mode);
    } else {
        switch (mode) {
        case TranscriptionMode::proxy:
            // Dictation in proxy mode never falls back to the user's own Groq key. Its
            // requests may wait for an answer as long as the dictation's limit allows.
            provider = state.wrapWithOfflineFallback(state.makeProxyTranscriptionProvider(kNetworkTranscriptionTimeout));
            break;
        case TranscriptionMode::cloud:
            provider = state.wrapWithOfflineFallback(state.makeCloudTranscriptionProvider(
                state.apiKey(), state.openaiApiKey(), kNetworkTranscriptionTimeout));
            break;
        case TranscriptionMode::local: {
            std::exception_ptr loadError;
            try {
                // Loading suspends this flow, so the controller may be gone afterwards, also when
                // the load failed.
                QCoro::Task<> loading = state.ensureLocalModelLoaded();
                co_await loading;
            } catch (...) {
                loadError = std::current_exception();
            }
            if (!self) co_return;
            if (loadError) {
                failTranscription(loadError, trace, &take);
                co_return;
            }
            provider = state.localWhisperProvider();
            // A load that ends without an error but leaves no provider is reported as a model that
            // is not loaded.
            if (!provider) {
                failTranscription(std::make_exception_ptr(LocalWhisperError::modelNotLoaded()), trace, &take);
                co_return;
            }
            break;
        }
        }
    }

    // The on-device provider reads audio without a WAV header as 16-bit samples; the
    // network ones take the WAV.
    std::shared_ptr<const std::vector<std::uint8_t>> audio;
    if (!isLocal) {
        if (!take.wav) take.wav = std::make_shared<const std::vector<std::uint8_t>>(AudioBufferConverter::wavData(take.samples));
        audio = take.wav;
    } else if (!take.samples.empty()) {
        audio = std::make_shared<const std::vector<std::uint8_t>>(AudioBufferConverter::int16PCMData(take.samples));
    } else {
        // A kept recording in local mode has only the WAV, so its header is cut off. For a file
        // shorter than the header the minimum moves the start to the end, which gives an empty
        // buffer instead of an iterator out of range.
        const std::size_t header = std::min<std::size_t>(take.wav->size(), AudioBufferConverter::kWavHeaderByteCount);
        audio = std::make_shared<const std::vector<std::uint8_t>>(take.wav->begin() + static_cast<std::ptrdiff_t>(header),
                                                                  take.wav->end());
    }

    // The provider is held by the job for the whole call, also when settings change.
    QFuture<std::string> transcription =
        runOnPool(*state.services().pool, [provider, audio, configuration, isLocal, trace, clock,
                                           stop = shutdown_.get_token()] {
            // Created inside the job, so it exists on the pool thread and only for the length of
            // the call.
            PTTLatencyTrace::Binding binding(trace);
            return transcribeWithDeadline(*provider, *audio, configuration, isLocal, *clock, stop);
        });
    std::string raw;
    std::exception_ptr transcribeError;
    try {
        raw = co_await transcription;
    } catch (...) {
        transcribeError = std::current_exception();
    }
    if (!self) co_return;
    if (transcribeError) {
        // With the take passed along, a fresh recording is kept for a retry.
        failTranscription(transcribeError, trace, &take);
        co_return;
    }
    trace->mark(PTTLatencyTrace::Stage::transcribe);
    // Transcribed: a kept recording has served its purpose.
    if (take.fromKept) discardKeptRecording();

    const std::string text = RepetitionFilter::filter(HallucinationFilter::filter(raw, language));
    // A set language wins and nothing is detected: "de" stays "de". An empty one is replaced by
    // the detected language, or stays empty when none is found. The result goes into the record
    // only; the correction below gets the original setting.
    const std::string textLanguage = language.empty() ? detectLanguage(text).value_or("") : language;

    // Nothing left after filtering counts as a success without a result: nothing is pasted, saved
    // or added to the usage, and the trace carries no failure.
    if (text.empty()) {
        state.setInputState(InputState::makeCompleted());
        play(SystemSound::tink);
        scheduleIdleReset(kEmptyResultResetDelay, [](const InputState& s) { return s.kind == InputState::completed; });
        finish(trace, std::nullopt);
        co_return;
    }

    QCoro::Task<std::string> correcting = state.correctText(text, kCorrectionTimeout, language);
    const std::string finalText = co_await correcting;
    if (!self) co_return;
    trace->mark(PTTLatencyTrace::Stage::correct);

    const double duration = take.duration;
    TranscriptRecord record;
    record.id = Uuid::random();
    // Cuts to whole milliseconds, so 12.3456 s becomes 12.345 s.
    record.timestamp = std::chrono::time_point_cast<std::chrono::milliseconds>(clock->wallNow());
    record.text = finalText;
    record.durationSeconds = duration;
    // Asked before the paste. Without a service or a name the record has no source application.
    if (const auto& active = state.services().desktop.activeApplication)
        if (auto name = active->name()) record.sourceApp = name->toStdString();
    record.languageCode = textLanguage;
    // Set ahead of the paste, so AppState has the text whatever the paste's outcome.
    state.setLastTranscription(record);
    trace->mark(PTTLatencyTrace::Stage::save);

    // A modifier still held would combine with the paste keystroke and turn it into another
    // shortcut.
    QCoro::Task<> modifiers = waitForModifiers();
    co_await modifiers;
    if (!self) co_return;

    QCoro::Task<bool> pasting = pasteText(QString::fromStdString(finalText), trace);
    const bool clipboardOnly = co_await pasting;
    if (!self) co_return;

    // Started after the paste, so the write does not delay it, and also when the text got no
    // further than the clipboard.
    startSave(record, duration);

    std::optional<std::string> failure;
    if (clipboardOnly) {
        appLog()->error("Paste skipped: Accessibility not granted; text left on clipboard");
        failure = "clipboardOnly";
        state.setLastPasteWasManual(true);
        fail(qtTrId("error.accessibility_paste"));
    } else if (state.inputState().kind == InputState::processing) {
        // Reached only while the state is still processing; one that changed during the awaits is
        // left alone.
        state.setInputState(InputState::makeCompleted());
        play(SystemSound::tink);
        scheduleIdleReset(std::chrono::duration_cast<Clock::Duration>(PushToTalkRules::completedResetDelay),
                          [](const InputState& s) { return s.kind == InputState::completed; });
    }
    finish(trace, failure);
}

void DictationController::failTranscription(const std::exception_ptr& error,
                                            const std::shared_ptr<PTTLatencyTrace>& trace, const Take* take) {
    const TranscriptionMode mode = state_.selectedMode();
    const QString message = transcriptionFailureMessage(error, mode, kNetworkTranscriptionTimeout);
    std::string description = "unknown error";
    // Rethrowing is the way to read the text out of an exception_ptr. Something not derived from
    // std::exception keeps "unknown error".
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        description = failure.what();
    } catch (...) {
    }
    // Descriptions can hold URLs, home paths and bodies that echo a key.
    appLog()->error("Transcription failed ({}): {}", mode.rawValue(), SecretRedactor::redact(description));
    const std::string label = PTTLatencyTrace::describeError(error);
    // The recording is not lost with its transcription: it stays for a retry.
    if (take && !take->fromKept) keep(*take);
    // A failed retry skips keep(), so its file, its time and its timer stay as they were: retrying
    // does not lengthen the lifetime. The transcribing flag is still up while the message is set
    // and falls only in finish().
    fail(message);
    finish(trace, label);
}

void DictationController::keep(const Take& take) {
    const std::shared_ptr<const std::vector<std::uint8_t>> wav =
        take.wav ? take.wav : std::make_shared<const std::vector<std::uint8_t>>(AudioBufferConverter::wavData(take.samples));
    // The previous recording's timer goes first, since a new recording takes that place.
    keptExpiry_.cancel();
    const Clock::WallTime keptAt = state_.services().clock->wallNow();
    // A recording that cannot be written is not kept; the failure's message says enough.
    if (!kept_.keep(*wav, {keptAt, take.duration, take.language})) {
        // Sent on failure too, so a listener must ask hasKeptRecording() and not take the signal
        // as proof that a recording exists.
        Q_EMIT keptRecordingChanged();
        return;
    }
    TaskClock& taskClock = state_.taskClock();
    keptExpiry_ = startTask([self = QPointer<DictationController>(this), &taskClock, keptAt](std::stop_token stop)
                                -> QCoro::Task<> {
        const bool reached = co_await taskClock.sleepFor(
            std::chrono::duration_cast<Clock::Duration>(KeptRecording::kLifetime), stop);
        if (!reached || !self) co_return;
        // The time of keeping serves as the recording's identity: if another one has taken its
        // place, the times differ and this timer leaves it alone.
        if (self->kept_.details() && self->kept_.details()->keptAt == keptAt) self->discardKeptRecording();
    });
    Q_EMIT keptRecordingChanged();
}

void DictationController::discardKeptRecording() {
    keptExpiry_.cancel();
    // Read before the discard, so that listeners hear only of a real deletion. The signal follows
    // the discard, and they then find nothing kept.
    const bool had = kept_.has();
    kept_.discard();
    if (had) Q_EMIT keptRecordingChanged();
}

void DictationController::expireKeptRecording() {
    // The timer sleeps on the monotonic clock, which stands still while the machine does:
    // the wall clock decides as well.
    const auto expiry = kept_.expiry();
    // The moment of expiry itself already counts as over.
    if (expiry && state_.services().clock->wallNow() >= *expiry) discardKeptRecording();
}

// Every way out of a flow that has a trace must end here while the controller exists. If one left
// it out, the flag would stay up, and each later release or retry would return at once. An empty
// `failure` stands for success.
void DictationController::finish(const std::shared_ptr<PTTLatencyTrace>& trace,
                                 const std::optional<std::string>& failure) {
    logLatencyTrace(*trace, failure);
    state_.setIsTranscribing(false);
}

DictationController::EncodedAudio DictationController::encodeCapturedAudio(std::vector<float> samples, bool wantWav) {
    EncodedAudio encoded;
    encoded.samples = std::move(samples);
    // Returns with `silent` false and no WAV, so the caller can tell missing audio from muted
    // audio.
    if (encoded.samples.empty()) return encoded;
    encoded.silent = AudioBufferConverter::isSilent(encoded.samples);
    if (wantWav && !encoded.silent) encoded.wav = AudioBufferConverter::wavData(encoded.samples);
    return encoded;
}

std::string DictationController::transcribeWithDeadline(TranscriptionProvider& provider,
                                                        const std::vector<std::uint8_t>& audio,
                                                        const WhisperConfiguration& configuration, bool isLocal,
                                                        Clock& clock, std::stop_token stop) {
    // A local call has no time limit and ends early only through `stop`. A network call gets the
    // token that withDeadline() hands it instead of `stop`, so the provider can be stopped by the
    // time limit too.
    if (isLocal) return provider.transcribe(audio, configuration, stop);
    // The limit covers the whole chain, its fall-backs included.
    return withDeadline(
        kNetworkTranscriptionTimeout,
        [&](std::stop_token token) { return provider.transcribe(audio, configuration, token); }, stop, clock);
}

void DictationController::scheduleIdleReset(Clock::Duration delay, std::function<bool(const InputState&)> predicate) {
    // Neither kept nor cancelled: the predicate keeps it off a newer dictation.
    [](QPointer<DictationController> self, TaskClock& taskClock, Clock::Duration delay,
       std::function<bool(const InputState&)> predicate) -> QCoro::Task<> {
        co_await taskClock.sleepFor(delay);  // an interrupted sleep counts as ended
        if (!self) co_return;
        // The test runs after the delay, on the state of that moment. If a result completes at 0 s
        // and a new press starts recording at 0.5 s, a reset due at 1 s finds recording and does
        // nothing.
        if (predicate(self->state_.inputState())) self->state_.setInputState(InputState::makeIdle());
    }(QPointer<DictationController>(this), state_.taskClock(), delay, std::move(predicate));
}

void DictationController::saveTranscriptAndUsage(TranscriptStore& store, const TranscriptRecord& record,
                                                 double seconds) {
    try {
        // get() waits for the store and rethrows its error here. Both writes are therefore over
        // when the pool job ends, which waitForSaves() depends on. Each has its own try block, so
        // one failure does not skip the other.
        store.save(record).get();
    } catch (const std::exception& error) {
        appLog()->error("Saving transcript failed: {}", SecretRedactor::redact(error.what()));
    }
    try {
        store.recordUsage(seconds).get();
    } catch (const std::exception& error) {
        appLog()->error("Recording usage failed: {}", SecretRedactor::redact(error.what()));
    }
}

void DictationController::startSave(const TranscriptRecord& record, double seconds) {
    std::shared_ptr<TranscriptStore> store = state_.transcriptStore();
    // Without a store the dictation is still delivered, but neither the text nor the usage is
    // saved.
    if (!store) return;
    // Finished saves are dropped here, so the list does not grow with each dictation; the running
    // ones stay for waitForSaves().
    std::erase_if(saves_, [](const QFuture<void>& save) { return save.isFinished(); });
    // The job owns a share of the store and a copy of the record, and calls a static method, so it
    // uses nothing of the controller.
    saves_.push_back(runOnPool(*state_.services().pool,
                               [store, record, seconds] { saveTranscriptAndUsage(*store, record, seconds); }));
}

void DictationController::waitForSaves() {
    // Blocks the calling thread until the last save is done. Clearing the list lets a second call
    // return at once.
    for (QFuture<void>& save : saves_) save.waitForFinished();
    saves_.clear();
}

void DictationController::logLatencyTrace(const PTTLatencyTrace& trace, const std::optional<std::string>& failure) {
    log::logger("Latency")->info("{}", trace.summary(failure ? std::optional<std::string_view>(*failure)
                                                             : std::nullopt));
}

bool DictationController::modifiersReleased() {
    const auto& modifiers = state_.services().desktop.modifierState;
    // Without a modifier service the keys count as released, so the paste is not held up.
    return !modifiers || modifiers->modifiersReleased();
}

QCoro::Task<> DictationController::waitForModifiers() {
    // waitUntil's rule, polled here on the clock sleep: the core's waitUntil would block
    // the GUI thread.
    QPointer<DictationController> self(this);
    TaskClock& taskClock = state_.taskClock();
    const Clock::MonotonicTime deadline = taskClock.now() + kModifierWaitTimeout;
    // The usual case: with no key held, the paste goes ahead without a single sleep.
    if (modifiersReleased()) co_return;
    for (;;) {
        const Clock::MonotonicTime now = taskClock.now();
        // Giving up is not an error: the paste follows even with a key still held. With a limit of
        // 100 ms and steps of 10 ms, exact sleeps give ten polls, and the check at 100 ms ends the
        // wait.
        if (now >= deadline) co_return;
        co_await taskClock.sleepUntil(now + kModifierPollInterval);
        // The order matters: modifiersReleased() is a member, so the pointer has to be tested
        // first.
        if (!self || modifiersReleased()) co_return;
    }
}

QCoro::Task<bool> DictationController::pasteText(QString text, std::shared_ptr<PTTLatencyTrace> trace) {
    // A shared pointer of its own keeps the service alive while this coroutine waits for it.
    const std::shared_ptr<ClipboardPasteService> paste = state_.services().desktop.pasteService;
    if (!paste) co_return true;
    // An open popup of ours (the popover, a menu) holds the keyboard, so the paste keystroke would
    // reach it instead of the application the text is for: it closes first.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    // The stage is marked when the service calls back, not when the await returns, so what the
    // service does after the callback is left out of the timing. The callback shares ownership of
    // the trace.
    std::function<void()> onKeystroke = [trace] { trace->mark(PTTLatencyTrace::Stage::paste); };
    QCoro::Task<bool> pasting = paste->paste(std::move(text), std::move(onKeystroke));
    co_return co_await pasting;
}

std::optional<std::string> DictationController::detectLanguage(const std::string& text) {
    const auto& detector = state_.services().languageDetector;
    // No detector gives no language, which the caller stores as an empty code.
    return detector ? detector->dominantLanguage(text) : std::nullopt;
}

}  // namespace velory::app
