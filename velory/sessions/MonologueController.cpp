/*
 * Runs a dictated monologue from start to stored transcript on the GUI thread. startMonologue
 * builds a manager and a Run, clears the view state, and prepare asks for permission and opens the
 * capture; manager callbacks then feed the segments, state and errors that changed() announces.
 * stopMonologue stops the manager on the pool, and runStop shows the assembled text before
 * saveResult stores it. A Run carries what must survive a new start, so a flow that resumes late
 * compares its Run with run_ before it touches the view. Correction and export work from the last
 * result or the text on show.
 */
#include "velory/sessions/MonologueController.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/app/ErrorMessages.h"
#include "velory/translation/LiveTranslationService.h"
#include "velory/sessions/SessionSetup.h"
#include "velory/sessions/SessionStart.h"
#include "velory/tasks/FailureOf.h"
#include "velory/tasks/PoolTask.h"
#include "velory/sessions/SessionCorrection.h"

#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/platform/TranslationBackend.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QWindow>


namespace velory::app {

namespace {

using Kind = SessionStateData::Kind;
using Channel = DualAudioCapture::Channel;

// Puts a blank line between entries and none at the ends: "a" and "b" give "a\n\nb", one entry
// gives itself, and an empty list gives an empty string.
QString joinedParagraphs(const std::vector<QString>& texts) {
    QString joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += QStringLiteral("\n\n");
        joined += texts[i];
    }
    return joined;
}

}  // namespace

// The order of the tests matters. A start sets isRecordingOrPaused while the state is preparing,
// so the first test fails and the live list shows although there are no segments yet. After a
// refused start the state is idle, both texts are empty and the empty state returns.
MonologueContent monologueContent(bool segmentsEmpty, bool mergedTextEmpty, Kind state, bool isRecordingOrPaused) {
    if (segmentsEmpty && mergedTextEmpty && state == Kind::idle) return MonologueContent::emptyState;
    if (isRecordingOrPaused) return MonologueContent::liveList;
    return MonologueContent::assembledText;
}

MonologueHeaderItems MonologueHeaderItems::forState(Kind state, bool hasTranslation, bool audioLost) {
    MonologueHeaderItems items;
    items.enginePicker = state == Kind::idle;
    items.engineName = !items.enginePicker;
    items.translationPicker = hasTranslation;
    // Computed before recordingIndicator, which reads it: while recording exactly one of the two
    // is set, and in other states neither is.
    items.audioLost = state == Kind::recording && audioLost;
    items.recordingIndicator = state == Kind::recording && !items.audioLost;
    items.pausedText = state == Kind::paused;
    return items;
}

MonologueController::Ports MonologueController::Ports::defaults(AppServices& services) {
    Ports ports;
    std::shared_ptr<AudioBackend> audio = services.audio;
    std::shared_ptr<Clock> clock = services.clock;
    // The factory captures shared pointers, so the sound server and the clock live as long as this
    // port does, whatever happens to the AppServices it was built from. Both are dereferenced at
    // each call and must not be null.
    ports.makeManager = [audio, clock](const MonologueManagerRequest& request) {
        const SessionEnvironment environment{*audio, *clock};
        if (request.engine == LiveEngineKind::appleNative)
            return MonologueSessionManager::make(request.liveEngine, environment);
        return MonologueSessionManager::make(request.provider, request.configuration, request.chunkDuration,
                                             environment);
    };
    ports.makeProvider = [](AppState& appState) { return appState.makeSessionTranscriptionProvider(); };
    ports.microphonePermission = services.desktop.microphonePermission;
    ports.chooseExportFile = defaultExportFileChooser(services.settings);
    ports.now = [] { return QDateTime::currentDateTime(); };
    return ports;
}

// hop_ gets a function that reads manager_ at the time of the call, not the manager itself, so
// replacing manager_ in startMonologue is enough to make callbacks of the earlier manager stale.
// translation_ may stay null, and the code below tests it before each use.
MonologueController::MonologueController(AppState& appState, Ports ports, QObject* parent)
    : QObject(parent),
      appState_(appState),
      ports_(std::move(ports)),
      hop_(*this, [this]() -> const MonologueSessionManager* { return manager_.get(); }) {
    translation_ = makeSessionTranslation(appState_);
    if (translation_)
        connect(translation_.get(), &LiveTranslationService::translationsVersionChanged, this,
                &MonologueController::changed);
    reservations_ = makeSpeechReservations(appState_);
    refreshOnEngineTriggers(*this, appState_, [this] { refreshEngineOptions(); });
}

MonologueController::~MonologueController() {
    // Closed first, so callbacks already queued for the GUI thread find the hop shut while the
    // rest is taken down. The audio-lost mark is kept in AppState under this object's address and
    // has to be withdrawn before that address goes away.
    hop_.close();
    appState_.setSessionAudioLost(this, false);
    // A manager dropped here stops its capture and engine itself; nothing reaches us after.
    if (manager_) detachCallbacks(*manager_);
}

// Mirrors installCallbacks: a callback added there must be reset here too, or a manager being
// dropped or replaced could still call into this controller.
void MonologueController::detachCallbacks(MonologueSessionManager& manager) {
    manager.onStateChanged.reset();
    manager.onTextReady.reset();
    manager.onVolatileText.reset();
    manager.onError.reset();
    manager.onStopProgress.reset();
    manager.onAudioLostChanged.reset();
    manager.onAudioGaveUp.reset();
}

// ---- Derived values ----

bool MonologueController::canCorrect() const {
    // startMonologue clears the last result, so correction is not offered again until the new
    // session has been stopped.
    if (!lastSessionResult_) return false;
    return (appState_.correctionEnabled() && appState_.isCorrectionAvailable()) || appState_.dictionaryEnabled();
}

bool MonologueController::showsTranscribingIndicator() const {
    return monologueState_.kind == Kind::recording && activeEngine_ == LiveEngineKind::whisperChunked && !audioLost_;
}

void MonologueController::setAudioLost(bool lost) {
    audioLost_ = lost;
    // AppState keeps its own copy under this controller as the key; changing audioLost_ without
    // going through here would let the two differ.
    appState_.setSessionAudioLost(this, lost);
    Q_EMIT changed();
}

// Without a default label, compilers can warn when a new state is added and not sorted here. An
// error state counts as not running, so holdClose does not hold a window in that state.
bool MonologueController::isRunning() const {
    switch (monologueState_.kind) {
    case Kind::preparing:
    case Kind::recording:
    case Kind::paused:
    case Kind::stopping: return true;
    case Kind::idle:
    case Kind::error: break;
    }
    return false;
}

MonologueContent MonologueController::content() const {
    return monologueContent(segments_.empty(), mergedText_.isEmpty(), monologueState_.kind, isRecordingOrPaused_);
}

MonologueHeaderItems MonologueController::headerItems() const {
    return MonologueHeaderItems::forState(monologueState_.kind, translation_ != nullptr, audioLost_);
}

std::optional<QString> MonologueController::translationSourceCode() const {
    // Follows the engine the session was started with, not the one now chosen in the picker. An
    // empty Whisper language means no source language can be named, hence no value.
    if (activeEngine_ != LiveEngineKind::appleNative) {
        if (appState_.liveWhisperLanguage().empty()) return std::nullopt;
        return QString::fromStdString(appState_.liveWhisperLanguage());
    }
    return QString::fromStdString(languageSubtag(appState_.appleSpeechLocaleID()));
}

std::optional<QString> MonologueController::translationFor(const MonologueSegment& segment) const {
    if (!translation_) return std::nullopt;
    // The key must be built just as onTextReady builds it when it enqueues the segment, microphone
    // channel and manager index, or the lookup finds nothing.
    return translation_->translation(SegmentTranslationKey{Channel::microphone, segment.index});
}

QString MonologueController::formatElapsed(double seconds) {
    return elapsedClockText(seconds);
}

QString MonologueController::exportFileName() const {
    // The namespace is spelled out because this method hides the free function of the same name.
    return app::exportFileName(QStringLiteral("monologue_"), ports_.now ? ports_.now() : QDateTime::currentDateTime());
}

void MonologueController::setError(std::optional<QString> message) {
    errorMessage_ = std::move(message);
    Q_EMIT changed();
}

void MonologueController::dismissError() { setError(std::nullopt); }

// ---- Start ----

void MonologueController::startMonologue() {
    if (monologueState_.kind == Kind::preparing) return;
    // A held close is waiting for the current session to be saved; a new session now would replace
    // the run that releases it.
    if (closePending_) return;

    const std::shared_ptr<SpeechRecognitionService> speech = appState_.services().speechRecognition;
    MonologueManagerRequest request;
    // The native engine needs the user's choice, an available speech service and the locale
    // reservations. If one is missing, the session runs with chunked Whisper instead, and
    // request.engine records what is really used.
    if (appState_.monologueEngine() == LiveEngineKind::appleNative && speech && speech->isAvailable() &&
        reservations_) {
        request.engine = LiveEngineKind::appleNative;
        request.liveEngine = std::make_shared<AppleSpeechTranscriber>(appState_.appleSpeechLocaleID(), speech, reservations_);
    } else {
        std::shared_ptr<TranscriptionProvider> provider =
            ports_.makeProvider ? ports_.makeProvider(appState_) : appState_.makeSessionTranscriptionProvider();
        // Nothing of the earlier session has been touched yet, so a refusal here leaves its text
        // and result on show and adds just the error row.
        if (!provider) {
            setError(qtTrId("error.local_model_not_ready"));
            return;
        }
        request.engine = LiveEngineKind::whisperChunked;
        request.provider = std::move(provider);
        request.configuration = appState_.sessionWhisperConfiguration(appState_.liveWhisperLanguage());
        request.chunkDuration = kChunkDurationSeconds;
    }
    // The manager is made before the view state is cleared, for the same reason: without a manager
    // the controller stays as it was.
    std::shared_ptr<MonologueSessionManager> manager = ports_.makeManager(request);
    if (!manager) return;

    auto run = std::make_shared<Run>();
    run->manager = manager;
    run->engine = request.engine;
    run->languageCode =
        languageOfSession(request.engine, appState_.liveWhisperLanguage(), appState_.appleSpeechLocaleID());
    run->errorRule = SessionErrorRule(request.engine);

    if (run_) {
        // The earlier session's save keeps the translations it had; the restart below
        // empties the table, and the new session's keys start at 0 again.
        if (translation_ && !run_->frozenTranslations) run_->frozenTranslations = translationsOf(*run_);
        // A manager that has not finished (its start failed, or it reported an error) is
        // detached first, so none of its late states reach this session, then stopped; what
        // it recorded is saved.
        if (!run_->stopRequested && run_->manager->state().kind != Kind::idle) {
            // Set before the stop so that a start still in progress for this run sees it is no
            // longer wanted, and so that no second stop is asked of the same manager.
            run_->stopRequested = true;
            detachCallbacks(*run_->manager);
            stopPrevious(run_);
        }
    }

    // From here the view belongs to the new session. manager_ and run_ are in place before
    // callbacks are installed and prepare runs, since both the hop and stillWanted compare against
    // them.
    activeEngine_ = request.engine;
    monologueState_ = SessionState::preparing();
    manager_ = manager;
    run_ = run;
    lastSessionResult_.reset();
    segments_.clear();
    mergedText_.clear();
    volatileText_.clear();
    errorMessage_.reset();
    stopRemaining_.reset();
    // True already while preparing, so the live list replaces the earlier text at once;
    // failPreparation or runStop sets it back.
    isRecordingOrPaused_ = true;
    if (translation_) translation_->restart();
    installCallbacks(run);
    Q_EMIT changed();
    prepare(run);
}

void MonologueController::installCallbacks(const std::shared_ptr<Run>& run) {
    MonologueSessionManager& manager = *run->manager;
    manager.onStopProgress.set(hop_.wrap<int>(run->manager, [this](int remaining) {
        stopRemaining_ = remaining;
        Q_EMIT changed();
    }));
    manager.onStateChanged.set(hop_.wrap<const SessionState&>(run->manager, [this](const SessionState& state) {
        monologueState_ = state;
        // Time is taken from recording states alone, so the last value stays on show through pause
        // and stop.
        if (state.kind == Kind::recording) elapsed_ = state.elapsed;
        Q_EMIT changed();
    }));
    // The run owns the manager and the manager owns these callbacks; a strong pointer here would
    // close the circle and keep both alive for good.
    std::weak_ptr<Run> weakRun = run;
    manager.onAudioLostChanged.set(hop_.wrap<bool>(run->manager, [this](bool lost) { setAudioLost(lost); }));
    manager.onAudioGaveUp.set(hop_.wrap<>(run->manager, [this, weakRun] {
        const std::shared_ptr<Run> run = weakRun.lock();
        if (!run || !isCurrent(run)) return;
        // Set before the stop, because runStop reads it to explain why the session ended.
        run->audioGaveUp = true;
        stopMonologue();
    }));
    manager.onTextReady.set(hop_.wrap<const std::string&, bool, std::int64_t>(
        run->manager, [this, weakRun](const std::string& text, bool isNewParagraph, std::int64_t index) {
            const std::shared_ptr<Run> run = weakRun.lock();
            if (!run) return;
            // Tells the error rule that transcription is producing text, which it takes into
            // account when a chunk fails.
            run->errorRule.segmentArrived();
            segments_.push_back(MonologueSegment{Uuid::random(), index, QString::fromStdString(text), isNewParagraph});
            // Segments that arrive while no target language is chosen are not enqueued here.
            if (translation_ && translation_->targetLanguageCode())
                translation_->coordinator().enqueue(SegmentTranslationKey{Channel::microphone, index}, text);
            Q_EMIT changed();
            Q_EMIT segmentAppended();
        }));
    manager.onVolatileText.set(hop_.wrap<const std::string&>(run->manager, [this](const std::string& text) {
        const QString value = QString::fromStdString(text);
        // Repeated identical partial texts would otherwise cause a redraw each time.
        if (value == volatileText_) return;
        volatileText_ = value;
        Q_EMIT changed();
    }));
    manager.onError.set(hop_.wrap<std::exception_ptr>(run->manager, [this, weakRun](std::exception_ptr error) {
        const std::shared_ptr<Run> run = weakRun.lock();
        if (!run) return;
        // The rule decides whether a failure is shown now. One it holds back can still come out in
        // runStop through takeUnshownAtStop.
        if (std::optional<QString> shown = run->errorRule.failed(userFacingMessage(error))) setError(*shown);
    }));
}

void MonologueController::failPreparation(const std::shared_ptr<Run>& run, const QString& message) {
    // A refusal may arrive after the user has pressed Stop or started another session; resetting
    // the state then would overwrite what that stop or session has set.
    if (!isCurrent(run) || run->stopRequested) return;
    errorMessage_ = message;
    monologueState_ = SessionState::idle();
    isRecordingOrPaused_ = false;
    Q_EMIT changed();
}

QCoro::Task<> MonologueController::prepare(const std::shared_ptr<Run>& runArgument) {
    const std::shared_ptr<Run> run = runArgument;
    const QPointer<MonologueController> self = self_;
    SessionStartSteps steps;
    steps.microphonePermission = ports_.microphonePermission;
    steps.needsLocalModel = run->engine == LiveEngineKind::whisperChunked;
    // The microphone is read here, before the permission question, so a different choice made
    // while it is open does not affect this session. The lambda holds the manager itself, not the
    // controller.
    steps.startCapture = [manager = run->manager, microphone = appState_.selectedMicDeviceID()] {
        manager->start(microphone);
    };
    // Named: GCC 12 destroys a closure made inside a co_await expression twice.
    const std::function<bool()> stillWanted = [self, run] {
        return self && self->isCurrent(run) && !run->stopRequested;
    };
    const std::optional<QString> refused = co_await runSessionStart(appState_, steps, stillWanted);
    if (self && refused) failPreparation(run, *refused);
}

// ---- Pause, resume, finish now ----

void MonologueController::pauseMonologue() {
    // The manager's pause only closes the microphone; once a stop is asked it is left alone.
    if (!manager_ || !run_ || run_->stopRequested) return;
    manager_->pause();
}

void MonologueController::resumeMonologue() {
    if (!manager_ || !run_ || run_->stopRequested) return;
    // No state is set here: a successful resume shows through onStateChanged, and runResume
    // reports only a failure.
    runResume(run_);
}

QCoro::Task<> MonologueController::runResume(const std::shared_ptr<Run>& runArgument) {
    const std::shared_ptr<Run> run = runArgument;
    const QPointer<MonologueController> self = self_;
    // Opening the microphone again waits for the sound server: off the GUI thread.
    QFuture<void> resumed = runOnPool(*appState_.services().pool,
                                      [manager = run->manager, microphone = appState_.selectedMicDeviceID()] {
                                          manager->resume(microphone);
                                      });
    const std::exception_ptr failure = co_await failureOf(resumed);
    // A failure of a session that has since been replaced is dropped, so it does not appear over
    // the new one.
    if (!self || !failure || !isCurrent(run)) co_return;
    setError(userFacingMessage(failure));
}

void MonologueController::finishNow() {
    // Has no stopRequested test, unlike pause and resume, so it still reaches a manager whose stop
    // is under way.
    if (manager_) manager_->finishNow();
}

// ---- Stop and save ----

void MonologueController::stopMonologue() {
    if (!manager_ || !run_) return;
    // Stop acts once: a second stop() would hand back the same result and save it again.
    if (run_->stopRequested) return;
    run_->stopRequested = true;
    // Text finished during the stop is part of the result, not of the live list.
    manager_->onTextReady.reset();
    // The other callbacks stay connected, so state, remaining chunks and errors still arrive while
    // the stop runs.
    manager_->onVolatileText.reset();
    runStop(run_);
}

QCoro::Task<> MonologueController::runStop(const std::shared_ptr<Run>& runArgument) {
    const std::shared_ptr<Run> run = runArgument;
    const QPointer<MonologueController> self = self_;
    const std::shared_ptr<MonologueSessionManager> manager = run->manager;
    // stop() runs on the pool to keep the window responsive. The lambda's own pointer keeps the
    // manager alive until it returns, even if the controller goes first.
    QFuture<SessionResult> stopping = runOnPool(*appState_.services().pool, [manager] { return manager->stop(); });
    const SessionResult result = co_await stopping;
    if (!self) co_return;

    // A new session can start while this stop is awaited, since startMonologue turns away only a
    // preparing one. Then the view is left to that session, but the result is still saved below.
    if (isCurrent(run)) {
        lastSessionResult_ = result;
        lastRun_ = run;
        mergedText_ = QString::fromStdString(result.fullText);
        volatileText_.clear();
        isRecordingOrPaused_ = false;
        monologueState_ = SessionState::idle();
        stopRemaining_.reset();
        lastEngine_ = run->engine;
        if (std::optional<QString> unshown = run->errorRule.takeUnshownAtStop()) errorMessage_ = *unshown;
        // Comes after the unshown chunk failure so that it wins when both apply: the lost sound
        // server is what ended the session.
        if (run->audioGaveUp) errorMessage_ = qtTrId("session.audio_gave_up");
        if (audioLost_) setAudioLost(false);
        Q_EMIT changed();
    }
    co_await saveResult(run, result);
}

QCoro::Task<> MonologueController::stopPrevious(const std::shared_ptr<Run>& runArgument) {
    const std::shared_ptr<Run> run = runArgument;
    const QPointer<MonologueController> self = self_;
    const std::shared_ptr<MonologueSessionManager> manager = run->manager;
    QFuture<SessionResult> stopping = runOnPool(*appState_.services().pool, [manager] { return manager->stop(); });
    const SessionResult result = co_await stopping;
    // A replaced session without segments is not stored and sends no monologueSaved, whereas a
    // session ended by Stop is saved even when empty.
    if (!self || result.segments.empty()) co_return;
    co_await saveResult(run, result);
}

SessionTranslations MonologueController::translationsOf(const Run& run) const {
    // Once a later start has restarted the service, its table holds another session's texts under
    // the same indices; the frozen copy is then the right source.
    if (run.frozenTranslations) return *run.frozenTranslations;
    return translationsHeldBy(translation_.get());
}

QCoro::Task<> MonologueController::saveResult(const std::shared_ptr<Run>& runArgument,
                                              const SessionResult& resultArgument) {
    const std::shared_ptr<Run> run = runArgument;
    const SessionResult result = resultArgument;
    const QPointer<MonologueController> self = self_;
    const std::shared_ptr<TranscriptStore> store = appState_.transcriptStore();
    bool stored = false;
    if (store) {
        // Built before the first suspension, so the translations are read in one go and a start
        // during the write cannot change them.
        StoredSession rows = makeStoredSession(result.sessionID, result.startedAt, result.endedAt, result.segments,
                                               MeetingSession::sourceTypeMonologue, run->languageCode,
                                               translationsOf(*run));
        // A monologue is titled by its assembled text, which is empty (never absent) when
        // nothing was said.
        rows.session.title = firstCharacters(result.fullText, kSessionTitleLength);
        stored = co_await saveStoredSession(store, *appState_.services().pool, rows);
        if (!self) co_return;
    }
    // runCorrection passes this on, so the correction knows whether the session is already in the
    // store.
    run->saved = stored;
    // Also reached without a store, since stored then keeps its initial false.
    if (!stored) errorMessage_ = qtTrId("monologue.save_error");
    Q_EMIT changed();
    Q_EMIT monologueSaved(stored);
    // The save of an earlier, replaced session must not release the close. The flag is cleared
    // after a failed save too: the window stays open with the error, a new start is possible
    // again, and the next close finds nothing running and goes through.
    if (closePending_ && isCurrent(run)) {
        closePending_ = false;
        if (stored) Q_EMIT closeReady();
    }
}

bool MonologueController::holdClose() {
    if (!isRunning()) return false;
    // Set before the stop, and useful even if one is already under way: stopMonologue then does
    // nothing, and the save that follows the first stop releases the close.
    closePending_ = true;
    stopMonologue();
    return true;
}

// ---- Correction ----

void MonologueController::correctAndSave() {
    // isCorrecting_ stays set until runCorrection ends, so a second request in the meantime is
    // ignored and two corrections never overlap.
    if (!lastSessionResult_ || isCorrecting_ || !lastRun_) return;
    isCorrecting_ = true;
    Q_EMIT changed();
    runCorrection(lastRun_, *lastSessionResult_);
}

QCoro::Task<> MonologueController::runCorrection(const std::shared_ptr<Run>& runArgument,
                                                 const SessionResult& resultArgument) {
    const std::shared_ptr<Run> run = runArgument;
    const SessionResult result = resultArgument;
    const QPointer<MonologueController> self = self_;
    const SessionCorrectionOutcome outcome =
        co_await correctSession(appState_, result.sessionID, result.segments, run->languageCode, run->saved);
    if (!self) co_return;

    // The session result stays as it was: a second correction starts from the originals.
    if (lastRun_ == run) {
        std::vector<QString> texts;
        for (std::size_t i = 0; i < result.segments.size(); ++i) {
            // The outcome may hold fewer texts than there are segments, or gaps. With three
            // segments and the texts "A" and none, the result is "A", the second original and the
            // third original.
            const bool hasCorrection = i < outcome.texts.size() && outcome.texts[i];
            texts.push_back(QString::fromStdString(hasCorrection ? *outcome.texts[i] : result.segments[i].text));
        }
        mergedText_ = joinedParagraphs(texts);
    }
    if (!outcome.recorded) errorMessage_ = qtTrId("monologue.save_error");
    // Replaces the save error when both occurred, as there is one error row.
    if (outcome.finalError) errorMessage_ = userFacingMessage(outcome.finalError);
    isCorrecting_ = false;
    Q_EMIT changed();
    Q_EMIT correctionFinished();
}

// ---- Export ----

QString MonologueController::exportTextNow() const {
    // During a session mergedText_ is still empty, so the text is built from the live segments,
    // one paragraph for each whatever its isNewParagraph says.
    if (!isRecordingOrPaused_) return mergedText_;
    std::vector<QString> texts;
    for (const MonologueSegment& segment : segments_) texts.push_back(segment.text);
    return joinedParagraphs(texts);
}

void MonologueController::exportText(QWidget* parent) {
    if (!ports_.chooseExportFile) return;
    const QPointer<MonologueController> self = self_;
    // Segments that arrive while the dialog is open are not part of this export.
    const QString text = exportTextNow();
    ports_.chooseExportFile(parent, exportFileName(), [self, text](std::optional<QString> path) {
        // The answer can come after the window is gone. No path means the user chose no file:
        // nothing is written and exportFinished is not sent.
        if (!self || !path) return;
        bool written = true;
        try {
            writeExportFile(*path, text);
        } catch (const std::exception& error) {
            written = false;
            // The error is set before the signal, so a receiver of exportFinished(false) already
            // finds the message.
            self->setError(userFacingMessage(error));
        }
        Q_EMIT self->exportFinished(written);
    });
}

// ---- Live-engine options ----

void MonologueController::refreshEngineOptions() { loadEngineOptions(); }

void MonologueController::selectEngine(LiveEngineKind kind) {
    // Takes effect at the next start; a running session keeps activeEngine_.
    appState_.setMonologueEngine(kind);
    Q_EMIT changed();
}

void MonologueController::selectAppleLocale(const std::string& localeID) {
    appState_.setAppleSpeechLocaleID(localeID);
    // The options are loaded again because they may depend on the locale; changed() follows when
    // they arrive.
    refreshEngineOptions();
}

void MonologueController::selectWhisperLanguage(const std::string& code) {
    appState_.setLiveWhisperLanguage(code);
    Q_EMIT changed();
}

QCoro::Task<> MonologueController::loadEngineOptions() {
    const QPointer<MonologueController> self = self_;
    // With two refreshes under way, numbered 1 and 2, the counter stands at 2: the first compares
    // 1 with 2 and drops its list, even when it finishes last.
    const std::uint64_t generation = ++optionsGeneration_;
    std::vector<LiveEngineOption> options = co_await appState_.liveEngineOptions();
    // A later refresh replaces an earlier one, whichever finishes first.
    if (!self || generation != optionsGeneration_) co_return;
    engineOptions_ = std::move(options);
    Q_EMIT changed();
}

}  // namespace velory::app
