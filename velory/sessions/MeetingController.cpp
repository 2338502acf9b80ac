/*
 * Takes a meeting from consent to a saved transcript and holds the rows, state and messages for
 * display. Starting builds a manager and a Run, wires the manager's callbacks and launches
 * prepare(); stopping passes to runStop(), which awaits the result, then missing translations,
 * then the save. Correction and export work on what the stop left behind. A Run carries what
 * belongs to one meeting, and isCurrent() tells late steps whether it is still the one on show.
 * Coroutines copy their arguments and test a QPointer after waiting, since the controller may be
 * gone by then.
 */
#include "velory/sessions/MeetingController.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/app/ErrorMessages.h"
#include "velory/translation/LiveTranslationService.h"
#include "velory/sessions/SessionSetup.h"
#include "velory/sessions/SessionStart.h"
#include "velory/tasks/PoolTask.h"
#include "velory/sessions/SessionCorrection.h"
#include "velory/tasks/TaskClock.h"

#include "VeloryCore/platform/PlatformDiarization.h"
#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/platform/TranslationBackend.h"
#include "VeloryCore/sessions/SpeakerDiarizationService.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/SettingsStore.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <limits>

namespace velory::app {

namespace {

using namespace std::chrono_literals;
using SessionResult = MeetingSessionManager::SessionResult;
using Kind = SessionStateData::Kind;

// Bounds for waitForTranslations(): 8 s at 100 ms a poll is about 80 looks at the table before the
// save goes ahead without the rest.
constexpr auto kTranslationWait = 8s;
constexpr auto kTranslationPoll = 100ms;

// An exception_ptr can be examined only by throwing it again. Null and all other types give false,
// and nothing escapes.
bool isSpeakerLabellingFailure(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const SpeakerLabellingError&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Live rows are named by channel alone. After the stop rowsOf() takes the label from the segment,
// so a row's speaker can change then.
QString liveSpeakerName(DualAudioCapture::Channel channel) {
    return channel == DualAudioCapture::Channel::microphone ? qtTrId("meeting.speaker_you")
                                                            : qtTrId("meeting.speaker_remote");
}

}  // namespace

MeetingController::Ports MeetingController::Ports::defaults(AppServices& services) {
    Ports ports;
    // The factory below captures these shared pointers by value, so it shares ownership of both
    // and needs no reference to services later.
    std::shared_ptr<AudioBackend> audio = services.audio;
    std::shared_ptr<Clock> clock = services.clock;
    ports.makeManager = [audio, clock](const MeetingManagerRequest& request) {
        const SessionEnvironment environment{*audio, *clock};
        // The engine kind says which request fields count: makeEngine here, provider,
        // configuration and chunk duration below. startMeeting() fills only the matching set.
        if (request.engine == LiveEngineKind::appleNative)
            return MeetingSessionManager::make(request.makeEngine, environment, platformDiarizationEngineFactory());
        return MeetingSessionManager::make(request.provider, request.configuration, request.chunkDuration, environment,
                                           platformDiarizationEngineFactory());
    };
    ports.microphonePermission = services.desktop.microphonePermission;
    ports.hasScreenRecordingPermission = [] { return SystemAudioCapture::hasScreenRecordingPermission(); };
    ports.requestScreenRecordingPermission = [] { SystemAudioCapture::requestScreenRecordingPermission(); };
    ports.chooseExportFile = defaultExportFileChooser(services.settings);
    ports.now = [] { return QDateTime::currentDateTime(); };
    return ports;
}

// hop_ receives a getter, not a manager, because manager_ is null at first and is replaced at each
// start. translation_ may stay null, so its users test it.
MeetingController::MeetingController(AppState& appState, Ports ports, QObject* parent)
    : QObject(parent),
      appState_(appState),
      ports_(std::move(ports)),
      hop_(*this, [this]() -> const MeetingSessionManager* { return manager_.get(); }) {
    translation_ = makeSessionTranslation(appState_);
    if (translation_)
        connect(translation_.get(), &LiveTranslationService::translationsVersionChanged, this,
                &MeetingController::changed);
    reservations_ = makeSpeechReservations(appState_);
    refreshOnEngineTriggers(*this, appState_, [this] { refreshEngineOptions(); });
}

// A waiting coroutine holds its Run, and the Run its manager, so the manager can outlive this
// object. That is why its callbacks are taken off here and not left to its destructor.
MeetingController::~MeetingController() {
    hop_.close();
    // The mark is filed in appState_ under this object's address, so it must be withdrawn before
    // that address goes out of use.
    appState_.setSessionAudioLost(this, false);
    // A manager dropped here stops its capture and engines itself; nothing reaches us after.
    if (manager_) {
        manager_->onStateChanged.reset();
        manager_->onSegmentReady.reset();
        manager_->onVolatileUpdate.reset();
        manager_->onError.reset();
        manager_->onStopProgress.reset();
        manager_->onAudioLostChanged.reset();
        manager_->onAudioGaveUp.reset();
    }
}

// ---- Derived values ----

bool MeetingController::canCorrect() const {
    // startMeeting() clears the result and runStop() sets it, so there is nothing to correct while
    // a first or later meeting runs.
    if (!lastSessionResult_) return false;
    // The dictionary alone is enough; the other kind of correction has to be both switched on and
    // available.
    return (appState_.correctionEnabled() && appState_.isCorrectionAvailable()) || appState_.dictionaryEnabled();
}

// Goes by the engine in use, not by the setting, which may have changed or fallen back since the
// start.
bool MeetingController::showsTranscribingIndicator() const {
    return meetingState_.kind == Kind::recording && activeEngine_ == LiveEngineKind::whisperChunked && !audioLost_;
}

void MeetingController::setAudioLost(bool lost) {
    audioLost_ = lost;
    appState_.setSessionAudioLost(this, lost);
    Q_EMIT changed();
}

// Stopping counts as running, so holdClose() also holds a window whose stop is already under way.
bool MeetingController::isRunning() const {
    switch (meetingState_.kind) {
    case Kind::preparing:
    case Kind::recording:
    case Kind::paused:
    case Kind::stopping: return true;
    case Kind::idle:
    case Kind::error: break;
    }
    return false;
}

std::optional<QString> MeetingController::translationSourceCode() const {
    if (appState_.meetingEngine() != LiveEngineKind::appleNative) {
        // An empty language is reported as no source code, not as an empty one.
        if (appState_.liveWhisperLanguage().empty()) return std::nullopt;
        return QString::fromStdString(appState_.liveWhisperLanguage());
    }
    return QString::fromStdString(languageSubtag(appState_.appleSpeechLocaleID()));
}

std::optional<QString> MeetingController::translationFor(const DisplaySegment& row) const {
    if (!translation_) return std::nullopt;
    // The key joins channel and index, so segment 0 of the microphone and segment 0 of the other
    // channel stay apart.
    return translation_->translation(SegmentTranslationKey{row.channel, row.segmentIndex});
}

QString MeetingController::formatElapsed(double seconds) {
    return elapsedClockText(seconds);
}

QString MeetingController::exportFileName() const {
    // An unset clock port falls back to the system time.
    return app::exportFileName(QStringLiteral("meeting_"), ports_.now ? ports_.now() : QDateTime::currentDateTime());
}

void MeetingController::setError(std::optional<QString> message) {
    errorMessage_ = std::move(message);
    Q_EMIT changed();
}

void MeetingController::dismissError() { setError(std::nullopt); }

// ---- Start ----

void MeetingController::requestStart() {
    // Only idle and error allow a start, so a second press during preparation cannot build another
    // manager.
    if (meetingState_.kind != Kind::idle && meetingState_.kind != Kind::error) return;
    // The state is already idle while runStop() waits for translations and the save, so the check
    // above would let a new meeting begin in a window about to close.
    if (closePending_) return;
    const auto acknowledged = appState_.settings().value(kConsentKey);
    // A missing value, one of another type and a stored false all lead to the notice; only a
    // stored true skips it.
    if (acknowledged && std::holds_alternative<bool>(*acknowledged) && std::get<bool>(*acknowledged)) {
        startMeeting();
        return;
    }
    showConsentNotice_ = true;
    Q_EMIT changed();
    Q_EMIT consentRequested();
}

void MeetingController::confirmConsent() {
    showConsentNotice_ = false;
    // Stored before the start, so later requests go straight to startMeeting(), even if this start
    // fails.
    appState_.settings().setValue(kConsentKey, true);
    startMeeting();
    Q_EMIT changed();
}

void MeetingController::cancelConsent() {
    showConsentNotice_ = false;
    Q_EMIT changed();
}

void MeetingController::startMeeting() {
    const LiveEngineKind setting = appState_.meetingEngine();
    const std::shared_ptr<SpeechRecognitionService> speech = appState_.services().speechRecognition;
    MeetingManagerRequest request;
    // Without an available speech service and reservations the chunked engine is used although the
    // setting says otherwise. From here on request.engine is the truth, not the setting.
    if (setting == LiveEngineKind::appleNative && speech && speech->isAvailable() && reservations_) {
        auto microphone =
            std::make_shared<AppleSpeechTranscriber>(appState_.appleSpeechLocaleID(), speech, reservations_);
        auto system = std::make_shared<AppleSpeechTranscriber>(appState_.appleSpeechLocaleID(), speech, reservations_);
        request.engine = LiveEngineKind::appleNative;
        // There is one transcriber per channel, made up front; repeated calls for a channel return
        // the same object.
        request.makeEngine = [microphone, system](Channel channel) -> std::shared_ptr<StreamingTranscriptionEngine> {
            if (channel == Channel::microphone) return microphone;
            return system;
        };
    } else {
        std::shared_ptr<TranscriptionProvider> provider = appState_.makeSessionTranscriptionProvider();
        // Returning here, or below on a null manager, happens before any reset, so the earlier
        // meeting's rows and result stay usable.
        if (!provider) {
            setError(qtTrId("error.local_model_not_ready"));
            return;
        }
        request.engine = LiveEngineKind::whisperChunked;
        request.provider = std::move(provider);
        request.configuration = appState_.sessionWhisperConfiguration(appState_.liveWhisperLanguage());
        request.chunkDuration = kChunkDurationSeconds;
    }
    std::shared_ptr<MeetingSessionManager> manager = ports_.makeManager(request);
    if (!manager) return;

    auto run = std::make_shared<Run>();
    run->manager = manager;
    run->engine = request.engine;
    // Taken from the engine really chosen and kept in the Run, so a setting changed during the
    // meeting does not alter the language stored with it.
    run->languageCode =
        languageOfSession(request.engine, appState_.liveWhisperLanguage(), appState_.appleSpeechLocaleID());
    run->errorRule = SessionErrorRule(request.engine);

    // The earlier meeting's wait and save keep the translations it had; the restart below
    // empties the table, and the new meeting's keys start at 0 again.
    if (run_ && translation_ && !run_->frozenTranslations)
        run_->frozenTranslations = translationsOf(*run_);

    activeEngine_ = request.engine;
    meetingState_ = SessionState::preparing();
    manager_ = manager;
    // Must be set before prepare() is called, because its checks ask isCurrent(run).
    run_ = run;
    segments_.clear();
    volatileTexts_.clear();
    errorMessage_.reset();
    stopRemaining_.reset();
    // With the result gone correctAndSave() returns early, so the old transcript cannot be
    // corrected over the new meeting's rows.
    lastSessionResult_.reset();
    installCallbacks(run);
    Q_EMIT changed();
    // A QCoro task begins at the call and runs on to its end though the returned handle is
    // dropped.
    prepare(run);
}

// Each callback is wrapped by hop_ together with the run's manager before it is set. Those that
// need the Run look it up at the time of the call.
void MeetingController::installCallbacks(const std::shared_ptr<Run>& run) {
    MeetingSessionManager& manager = *run->manager;
    manager.onStopProgress.set(hop_.wrap<int>(run->manager, [this](int remaining) {
        stopRemaining_ = remaining;
        Q_EMIT changed();
    }));
    // Comes after startMeeting() froze the earlier table and before the segment callback is set,
    // so the first new segment meets an empty table.
    if (translation_) translation_->restart();
    manager.onStateChanged.set(hop_.wrap<const SessionState&>(run->manager, [this](const SessionState& state) {
        meetingState_ = state;
        // Only recording updates the figure, so the last elapsed time stays on show through pause
        // and stop.
        if (state.kind == Kind::recording) elapsed_ = state.elapsed;
        Q_EMIT changed();
    }));
    // Weak on purpose: the Run owns the manager and the manager owns these callbacks, so a strong
    // capture would form a ring that is never freed.
    std::weak_ptr<Run> weakRun = run;
    manager.onAudioLostChanged.set(hop_.wrap<bool>(run->manager, [this](bool lost) { setAudioLost(lost); }));
    manager.onAudioGaveUp.set(hop_.wrap<>(run->manager, [this, weakRun] {
        const std::shared_ptr<Run> run = weakRun.lock();
        // A late report from an earlier meeting must not stop the present one.
        if (!run || !isCurrent(run)) return;
        // runStop() reads this once the result is in, to say why the meeting ended.
        run->audioGaveUp = true;
        stopMeeting();
    }));
    manager.onSegmentReady.set(
        hop_.wrap<const TranscribedSegment&>(run->manager, [this, weakRun](const TranscribedSegment& segment) {
            const std::shared_ptr<Run> run = weakRun.lock();
            if (!run) return;
            run->errorRule.segmentArrived();
            DisplaySegment row;
            row.segmentIndex = segment.index;
            row.channel = segment.channel;
            row.speakerLabel = liveSpeakerName(segment.channel);
            row.startOffset = segment.startOffset;
            row.endOffset = segment.endOffset;
            row.text = QString::fromStdString(segment.text);
            segments_.push_back(std::move(row));
            // Without a target language nothing is queued; waitForTranslations() queues what is
            // still missing if one is set by the stop.
            if (translation_ && translation_->targetLanguageCode())
                translation_->coordinator().enqueue(SegmentTranslationKey{segment.channel, segment.index},
                                                    segment.text);
            Q_EMIT changed();
        }));
    manager.onVolatileUpdate.set(
        hop_.wrap<Channel, const std::string&>(run->manager, [this](Channel channel, const std::string& text) {
            const QString value = QString::fromStdString(text);
            const auto found = volatileTexts_.find(channel);
            // The same text twice on one channel is announced once, which spares the listeners a
            // redraw.
            if (found != volatileTexts_.end() && found->second == value) return;
            volatileTexts_[channel] = value;
            Q_EMIT changed();
        }));
    manager.onError.set(hop_.wrap<std::exception_ptr>(run->manager, [this, weakRun](std::exception_ptr error) {
        const std::shared_ptr<Run> run = weakRun.lock();
        if (!run) return;
        // Labels lost at the stop are no chunk failure: they are said at once, whatever the
        // rule for transcription failures holds back.
        if (isSpeakerLabellingFailure(error)) {
            setError(userFacingMessage(error));
            return;
        }
        // The rule may hold a message back; runStop() asks for one still unshown when the meeting
        // ends.
        if (std::optional<QString> shown = run->errorRule.failed(userFacingMessage(error))) setError(*shown);
    }));
}

void MeetingController::failPreparation(const std::shared_ptr<Run>& run, const QString& message) {
    // After a stop request runStop() sets the final state, so a late refusal must not put its
    // message over that.
    if (!isCurrent(run) || run->stopRequested) return;
    errorMessage_ = message;
    // Goes to idle, not to error; the message carries the failure, and requestStart() works again
    // at once.
    meetingState_ = SessionState::idle();
    Q_EMIT changed();
}

QCoro::Task<> MeetingController::prepare(const std::shared_ptr<Run>& runArgument) {
    // A reference parameter is not kept alive by the coroutine frame, and the caller's variable is
    // gone once startMeeting() returns. The copy holds the Run across the wait.
    const std::shared_ptr<Run> run = runArgument;
    const QPointer<MeetingController> self = self_;
    SessionStartSteps steps;
    steps.microphonePermission = ports_.microphonePermission;
    // An unset port counts as granted. Otherwise the permission is asked for and this start is
    // still refused, so the user has to start again after granting it.
    steps.furtherCheck = [ports = ports_]() -> std::optional<QString> {
        if (!ports.hasScreenRecordingPermission || ports.hasScreenRecordingPermission()) return std::nullopt;
        if (ports.requestScreenRecordingPermission) ports.requestScreenRecordingPermission();
        return qtTrId("error.screen_permission_required");
    };
    steps.needsLocalModel = run->engine == LiveEngineKind::whisperChunked;
    // Holds the manager and the microphone chosen at this moment and does not use the controller,
    // so it stays valid if the controller goes first.
    steps.startCapture = [manager = run->manager, microphone = appState_.selectedMicDeviceID()] {
        manager->start(microphone, SystemAudioCapture::CaptureSource::allAudio());
    };
    // Named: GCC 12 destroys a closure made inside a co_await expression twice.
    const std::function<bool()> stillWanted = [self, run] {
        // self is tested first, since isCurrent() is a member call. A stop during preparation
        // turns the answer to false.
        return self && self->isCurrent(run) && !run->stopRequested;
    };
    const std::optional<QString> refused = co_await runSessionStart(appState_, steps, stillWanted);
    if (self && refused) failPreparation(run, *refused);
}

// ---- Pause, resume, finish now ----

void MeetingController::pauseMeeting() {
    if (!manager_ || !run_ || run_->stopRequested) return;
    // Runs on the pool, so the GUI thread does not wait for the audio devices. The captured shared
    // pointer keeps the manager alive until the task ends.
    QFuture<void> paused = runOnPool(*appState_.services().pool, [manager = manager_] { manager->pause(); });
    Q_UNUSED(paused);  // a failure is not shown: the manager reports the state it is in
}

void MeetingController::resumeMeeting() {
    if (!manager_ || !run_ || run_->stopRequested) return;
    // The microphone is read anew here, so a device picked during the pause is the one used from
    // now on.
    QFuture<void> resumed =
        runOnPool(*appState_.services().pool, [manager = manager_, microphone = appState_.selectedMicDeviceID()] {
            manager->resume(microphone, SystemAudioCapture::CaptureSource::allAudio());
        });
    Q_UNUSED(resumed);
}

void MeetingController::finishNow() {
    // Called directly and without a look at stopRequested, because it is meant for the time when a
    // stop is already waiting in the pool.
    if (manager_) manager_->finishNow();
}

// ---- Stop and save ----

void MeetingController::stopMeeting() {
    if (!manager_ || !run_) return;
    // Stop acts once: a second stop() would hand back the same result and save it again.
    if (run_->stopRequested) return;
    // Set before the coroutine begins, so pause, resume and a second stop are turned away from
    // this point on.
    run_->stopRequested = true;
    // The result brings the full list of segments and runStop() rebuilds the rows from it, so live
    // rows are no longer needed. The state and progress callbacks stay on for the stopping
    // display.
    manager_->onSegmentReady.reset();
    manager_->onVolatileUpdate.reset();
    runStop(run_);
}

QCoro::Task<> MeetingController::runStop(const std::shared_ptr<Run>& runArgument) {
    const std::shared_ptr<Run> run = runArgument;
    const QPointer<MeetingController> self = self_;
    const std::shared_ptr<MeetingSessionManager> manager = run->manager;
    // stop() blocks a pool thread while this coroutine is suspended, leaving the GUI thread free
    // to show progress.
    QFuture<SessionResult> stopping = runOnPool(*appState_.services().pool, [manager] { return manager->stop(); });
    const SessionResult result = co_await stopping;
    if (!self) co_return;

    // Only the display depends on this. The translations and the save below go on for a meeting
    // that is no longer current, so its transcript is not dropped.
    if (isCurrent(run)) {
        lastSessionResult_ = result;
        // Set together with the result, since a correction needs both the segments and the
        // language and saved flag of their Run.
        lastRun_ = run;
        volatileTexts_.clear();
        segments_ = rowsOf(result);
        // Idle is set before the waits below, so a new meeting may start during them;
        // startMeeting() then freezes this run's translations.
        meetingState_ = SessionState::idle();
        stopRemaining_.reset();
        lastEngine_ = run->engine;
        if (std::optional<QString> unshown = run->errorRule.takeUnshownAtStop()) errorMessage_ = *unshown;
        // Comes second so that lost audio wins over a transcription failure held back until now.
        if (run->audioGaveUp) errorMessage_ = qtTrId("session.audio_gave_up");
        if (audioLost_) setAudioLost(false);
        Q_EMIT changed();
    }
    // Must finish before the save, which writes the translations along with the segments in one
    // go.
    co_await waitForTranslations(run, result);
    if (!self) co_return;
    co_await saveResult(run, result);
}

SessionTranslations MeetingController::translationsOf(const Run& run) const {
    // A frozen table wins, because the live one has been emptied for a newer meeting whose keys
    // repeat the old ones.
    if (run.frozenTranslations) return *run.frozenTranslations;
    return translationsHeldBy(translation_.get());
}

QCoro::Task<> MeetingController::waitForTranslations(const std::shared_ptr<Run>& runArgument,
                                                     const SessionResult& resultArgument) {
    const std::shared_ptr<Run> run = runArgument;
    // The pointers in pending refer to the segments of this copy, so it has to live as long as the
    // coroutine.
    const SessionResult result = resultArgument;
    const QPointer<MeetingController> self = self_;
    // With a frozen table nothing more can arrive for this run, so waiting would gain nothing.
    if (!translation_ || !translation_->targetLanguageCode() || run->frozenTranslations) co_return;

    // A null table means no translation at all, so every segment counts as missing.
    auto missing = [&](const SegmentTranslationCoordinator::Translations& table) {
        std::vector<const TranscribedSegment*> pending;
        for (const TranscribedSegment& segment : result.segments)
            if (!table || !table->contains(SegmentTranslationKey{segment.channel, segment.index}))
                pending.push_back(&segment);
        return pending;
    };
    const std::vector<const TranscribedSegment*> pending = missing(translation_->coordinator().translations());
    for (const TranscribedSegment* segment : pending)
        if (translation_->targetLanguageCode())
            translation_->coordinator().enqueue(SegmentTranslationKey{segment->channel, segment->index}, segment->text);
    if (pending.empty()) co_return;

    TaskClock& clock = appState_.taskClock();
    // The deadline is fixed once: with the clock at 100 s the wait ends at 108 s, however many
    // translations come in between.
    const Clock::MonotonicTime deadline = clock.now() + kTranslationWait;
    while (true) {
        // Checked on each round, because during the sleep the controller can go or a new meeting
        // can take over the table.
        if (!self || !translation_ || run->frozenTranslations) co_return;
        // Running out of time is no error; the save stores the translations that are there.
        if (clock.now() >= deadline) co_return;
        const SegmentTranslationCoordinator::Translations table = translation_->coordinator().translations();
        bool all = true;
        // Only the segments missing at the outset are looked at; the others were in the table
        // already.
        for (const TranscribedSegment* segment : pending)
            if (!table || !table->contains(SegmentTranslationKey{segment->channel, segment->index})) all = false;
        if (all) co_return;
        co_await clock.sleepFor(kTranslationPoll);
    }
}

QCoro::Task<> MeetingController::saveResult(const std::shared_ptr<Run>& runArgument,
                                            const SessionResult& resultArgument) {
    const std::shared_ptr<Run> run = runArgument;
    const SessionResult result = resultArgument;
    const QPointer<MeetingController> self = self_;
    const std::shared_ptr<TranscriptStore> store = appState_.transcriptStore();
    // Stays false without a store, so that case is reported like a failed save.
    bool stored = false;
    if (store) {
        // Built before the wait, so the translations are those of this moment and later changes to
        // the table do not reach the save.
        const StoredSession rows =
            makeStoredSession(result.sessionID, result.startedAt, result.endedAt, result.segments,
                              MeetingSession::sourceTypeMeeting, run->languageCode, translationsOf(*run));
        stored = co_await saveStoredSession(store, *appState_.services().pool, rows);
        if (!self) co_return;
    }
    // Kept in the Run for runCorrection(), which passes it on to the correction.
    run->saved = stored;
    if (!stored) errorMessage_ = qtTrId("meeting.save_error");
    Q_EMIT changed();
    Q_EMIT meetingSaved(stored);
    // The wish to close is dropped either way. After a failed save closeReady is not sent, so the
    // window stays and can show the error.
    if (closePending_ && isCurrent(run)) {
        closePending_ = false;
        if (stored) Q_EMIT closeReady();
    }
}

std::vector<DisplaySegment> MeetingController::rowsOf(const SessionResult& result,
                                                      const std::vector<std::optional<std::string>>& corrected) const {
    std::vector<DisplaySegment> rows;
    rows.reserve(result.segments.size());
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        const TranscribedSegment& segment = result.segments[i];
        DisplaySegment row;
        row.segmentIndex = segment.index;
        row.channel = segment.channel;
        row.speakerLabel = QString::fromStdString(storedSpeakerLabel(segment));
        row.startOffset = segment.startOffset;
        row.endOffset = segment.endOffset;
        // Matched by position, and a short or empty list is fine: three segments with corrections
        // "A" and none give "A", the second original and the third original. A correction that is
        // present but empty replaces the text too.
        const bool hasCorrection = i < corrected.size() && corrected[i];
        row.text = QString::fromStdString(hasCorrection ? *corrected[i] : segment.text);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool MeetingController::holdClose() {
    // False tells the caller it may close now; true means closeReady will follow if the save
    // succeeds.
    if (!isRunning()) return false;
    // Set before stopMeeting(), which does nothing when a stop is already under way; the save of
    // that stop then finds the flag.
    closePending_ = true;
    stopMeeting();
    return true;
}

// ---- Correction ----

void MeetingController::correctAndSave() {
    // One correction at a time; isCorrecting_ is cleared at the end of runCorrection().
    if (!lastSessionResult_ || isCorrecting_ || !lastRun_) return;
    isCorrecting_ = true;
    Q_EMIT changed();
    runCorrection(lastRun_, *lastSessionResult_);
}

QCoro::Task<> MeetingController::runCorrection(const std::shared_ptr<Run>& runArgument,
                                               const SessionResult& resultArgument) {
    const std::shared_ptr<Run> run = runArgument;
    // The argument refers into lastSessionResult_, which a new start clears during the wait, hence
    // the copy.
    const SessionResult result = resultArgument;
    const QPointer<MeetingController> self = self_;
    const SessionCorrectionOutcome outcome =
        co_await correctSession(appState_, result.sessionID, result.segments, run->languageCode, run->saved);
    if (!self) co_return;

    if (lastRun_ == run) segments_ = rowsOf(result, outcome.texts);
    if (!outcome.recorded) errorMessage_ = qtTrId("meeting.save_error");
    // Comes last, so the correction's own error replaces the save message when both occur.
    if (outcome.finalError) errorMessage_ = userFacingMessage(outcome.finalError);
    isCorrecting_ = false;
    Q_EMIT changed();
    Q_EMIT correctionFinished();
}

// ---- Export ----

void MeetingController::exportText(QWidget* parent) {
    if (!ports_.chooseExportFile) return;
    const QPointer<MeetingController> self = self_;
    // The answer may come after the controller has gone, so the callback goes through the
    // QPointer. A cancelled choice gives no path and ends without exportFinished.
    ports_.chooseExportFile(parent, exportFileName(), [self](std::optional<QString> path) {
        if (!self || !path) return;
        std::vector<ExportBlock> blocks;
        // The rows are read when the file is chosen, not when the chooser opened, so segments that
        // arrived in between are exported.
        for (const DisplaySegment& row : self->segments_) blocks.push_back({row.startOffset, row.speakerLabel, row.text});
        bool written = true;
        try {
            writeExportFile(*path, sessionExportText(blocks));
        } catch (const std::exception& error) {
            written = false;
            self->setError(userFacingMessage(error));
        }
        // Sent after success and failure alike; on failure the message has been set before it.
        Q_EMIT self->exportFinished(written);
    });
}

// ---- Live-engine options ----

void MeetingController::headerShown() {
    // Showing the header moves a stored appleNative choice to the chunked engine, and the refresh
    // after it loads the list without the Apple options.
    if (appState_.meetingEngine() == LiveEngineKind::appleNative)
        appState_.setMeetingEngine(LiveEngineKind::whisperChunked);
    refreshEngineOptions();
}

void MeetingController::refreshEngineOptions() { loadEngineOptions(false); }

void MeetingController::selectEngine(LiveEngineKind kind) {
    appState_.setMeetingEngine(kind);
    Q_EMIT changed();
}

void MeetingController::selectAppleLocale(const std::string& localeID) {
    appState_.setAppleSpeechLocaleID(localeID);
    // Only this path asks for the full list of engines; the plain refresh leaves the Apple ones
    // out.
    loadEngineOptions(true);
}

void MeetingController::selectWhisperLanguage(const std::string& code) {
    appState_.setLiveWhisperLanguage(code);
    Q_EMIT changed();
}

QCoro::Task<> MeetingController::loadEngineOptions(bool includeLiveTranscriber) {
    const QPointer<MeetingController> self = self_;
    // Each call takes the next number. If call 1 is still waiting when call 2 begins, it finds 2
    // on its return and drops its list.
    const std::uint64_t generation = ++optionsGeneration_;
    std::vector<LiveEngineOption> options;
    if (includeLiveTranscriber)
        options = co_await appState_.liveEngineOptions();
    else
        options = co_await appState_.nonAppleLiveEngineOptions();
    // A later refresh replaces an earlier one, whichever finishes first.
    if (!self || generation != optionsGeneration_) co_return;
    engineOptions_ = std::move(options);
    Q_EMIT changed();
}

}  // namespace velory::app
