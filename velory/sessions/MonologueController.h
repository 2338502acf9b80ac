// MonologueController: everything the monologue window decides, without widgets. It holds
// the window's view state (the finished segments of the running session, the assembled text
// after a stop, the session state, elapsed time, error row, volatile line, engine options,
// the correction flag and the remaining chunk count) and runs every operation of the window
// as a QCoro task on the GUI thread: the start with its permission and local-model checks,
// the live display of one MonologueSessionManager per session, pause, resume, finish-now,
// the stop with its saving, correct-and-save, export, the live-engine options and the close
// of a running session. MonologueView draws what it holds and calls its actions; tests
// drive it directly.
//
// Manager operations and store work run on the application's pool and are awaited (pause
// and finish-now are quick and synchronous); each manager callback hops to the GUI thread as
// one queued call and is applied only while that manager is the current one
// (SessionCallbackHop). Every flow keeps a QPointer to the controller and checks it after
// each suspension.
//
// What it keeps from going wrong: a close while a session runs is held until the session is
// stopped and saved (HeldClose); a previous manager that has not finished when the next
// session starts is detached before it is stopped, and what it recorded is saved like any
// stop; Stop acts once, and Stop, Pause and Resume do nothing from the first Stop until its
// result is applied; a session's save reads only its own translations (the next start
// freezes them just before the translation service restarts); the session is saved in one
// transaction; failures that would pass silently (no store, corrected texts not stored, a
// correction stopped by an error, chunk failures a short session never showed) are shown;
// the segments' language is taken at the start.
//
// Made by MonologueView with the application's AppState, which must outlive it. GUI thread.
#pragma once

#include "velory/sessions/SessionCallbackHop.h"
#include "velory/sessions/SessionErrorRule.h"
#include "velory/sessions/SessionExport.h"
#include "velory/sessions/SessionSaving.h"

#include "VeloryCore/sessions/MonologueSessionManager.h"
#include "VeloryCore/transcription/LiveEngineOptions.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velory {
class SpeechLocaleReservations;
class StreamingTranscriptionEngine;
class TranscriptionProvider;
}  // namespace velory

namespace velory::app {

struct AppServices;
class AppState;
class LiveTranslationService;
class MicrophonePermission;

// One row of the live list.
struct MonologueSegment {
    Uuid id = Uuid::random();  // new for every segment; the row's identity
    std::int64_t index = 0;    // the manager's segment index, also the translation key
    QString text;
    bool isNewParagraph = false;  // passed through; the live list draws every segment alike
};

// What fills the content area.
enum class MonologueContent { emptyState, liveList, assembledText };

// The empty state only when idle with nothing recorded; the live list from a start until a
// successful stop or a failed start; otherwise the assembled text.
MonologueContent monologueContent(bool segmentsEmpty, bool mergedTextEmpty, SessionStateData::Kind state,
                                  bool isRecordingOrPaused);

// Which items of the header show in a state (the title always shows).
struct MonologueHeaderItems {
    bool enginePicker = false;        // idle
    bool engineName = false;          // every other state
    bool translationPicker = false;   // where translation exists
    bool recordingIndicator = false;  // recording, with its audio
    bool audioLost = false;           // recording, the sound server gone: in place of the indicator
    bool pausedText = false;          // paused
    bool elapsed = true;              // always

    static MonologueHeaderItems forState(SessionStateData::Kind state, bool hasTranslation, bool audioLost = false);
    bool operator==(const MonologueHeaderItems&) const = default;
};

// What the controller asks of the manager factory for one session.
struct MonologueManagerRequest {
    LiveEngineKind engine = LiveEngineKind::whisperChunked;
    // Chunked Whisper.
    std::shared_ptr<TranscriptionProvider> provider;
    WhisperConfiguration configuration;
    double chunkDuration = 0;
    // The live transcriber.
    std::shared_ptr<StreamingTranscriptionEngine> liveEngine;
};

class MonologueController final : public QObject {
    Q_OBJECT

public:
    using SessionState = MonologueSessionManager::SessionState;
    using SessionResult = MonologueSessionManager::SessionResult;
    using ManagerFactory = std::function<std::shared_ptr<MonologueSessionManager>(const MonologueManagerRequest&)>;

    static constexpr double kChunkDurationSeconds = 30.0;

    // The controller's outside world; each member has a desktop default (defaults()).
    struct Ports {
        ManagerFactory makeManager;
        // The chunk transcription provider of a Whisper session; null: none can be made.
        std::function<std::shared_ptr<TranscriptionProvider>(AppState&)> makeProvider;
        std::shared_ptr<MicrophonePermission> microphonePermission;
        ExportFileChooser chooseExportFile;
        std::function<QDateTime()> now;  // the moment an export is named after

        // The desktop's: managers over the services' sound server and clock, AppState's
        // session provider, the desktop's microphone permission, the toolkit's save dialog and the system clock.
        static Ports defaults(AppServices& services);
    };

    MonologueController(AppState& appState, Ports ports, QObject* parent = nullptr);
    ~MonologueController() override;

    // ---- View state ----
    const std::vector<MonologueSegment>& segments() const { return segments_; }
    const QString& mergedText() const { return mergedText_; }
    bool isRecordingOrPaused() const { return isRecordingOrPaused_; }
    const std::shared_ptr<MonologueSessionManager>& sessionManager() const { return manager_; }
    const SessionState& monologueState() const { return monologueState_; }
    double elapsed() const { return elapsed_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const std::optional<SessionResult>& lastSessionResult() const { return lastSessionResult_; }
    const QString& volatileText() const { return volatileText_; }
    const std::vector<LiveEngineOption>& engineOptions() const { return engineOptions_; }
    LiveEngineKind activeEngine() const { return activeEngine_; }
    LiveEngineKind lastEngine() const { return lastEngine_; }
    bool isCorrecting() const { return isCorrecting_; }
    const std::optional<int>& stopRemaining() const { return stopRemaining_; }
    // The window's translation service; null where the translation backend is unavailable.
    LiveTranslationService* translationService() const { return translation_.get(); }
    AppState& appState() const { return appState_; }

    // Correct-and-save is offered: a last result, and correction on and available or the
    // dictionary on.
    bool canCorrect() const;
    // The transcribing indicator: recording with chunked Whisper.
    bool showsTranscribingIndicator() const;
    // The sound server went away and the monologue waits for it.
    bool isAudioLost() const { return audioLost_; }
    // A session is under way (preparing, recording, paused or stopping).
    bool isRunning() const;
    MonologueContent content() const;
    MonologueHeaderItems headerItems() const;
    // The source language handed to the translation picker and banner.
    std::optional<QString> translationSourceCode() const;
    // The finished translation of a segment, if any.
    std::optional<QString> translationFor(const MonologueSegment& segment) const;

    // ---- Actions ----
    void startMonologue();
    void stopMonologue();
    void pauseMonologue();
    void resumeMonologue();
    void finishNow();
    void correctAndSave();
    // Takes the text now, then asks for a file (the dialog belongs to `parent`) and writes it.
    void exportText(QWidget* parent = nullptr);
    void dismissError();
    // A close of the window: true when it must be held (the session stops and is saved
    // first, then closeReady is emitted; a failed save leaves the window open).
    bool holdClose();

    // ---- The live-engine picker ----
    void refreshEngineOptions();
    void selectEngine(LiveEngineKind kind);
    void selectAppleLocale(const std::string& localeID);
    void selectWhisperLanguage(const std::string& code);

    // "01:02:05" for 3725.9 seconds; hours are never capped.
    static QString formatElapsed(double seconds);
    // "monologue_2026-03-03_0905.txt" at the moment of the export.
    QString exportFileName() const;
    // The text an export writes now: the live segments while a session runs, otherwise
    // the assembled text.
    QString exportTextNow() const;

Q_SIGNALS:
    void changed();
    // A new segment joined the live list (the list scrolls to it).
    void segmentAppended();
    // A session's save ended; false when nothing of it was stored.
    void monologueSaved(bool stored);
    void correctionFinished();
    void exportFinished(bool written);
    // The held close may now go ahead.
    void closeReady();

private:
    // One session: its manager and what belongs to it alone.
    struct Run {
        std::shared_ptr<MonologueSessionManager> manager;
        LiveEngineKind engine = LiveEngineKind::whisperChunked;
        std::string languageCode;  // taken at the start
        SessionErrorRule errorRule{LiveEngineKind::whisperChunked};
        bool stopRequested = false;
        bool saved = false;
        bool audioGaveUp = false;  // stopped because the sound server stayed away
        // The translations as they stood when the next session restarted the service.
        std::optional<SessionTranslations> frozenTranslations;
    };

    void installCallbacks(const std::shared_ptr<Run>& run);
    static void detachCallbacks(MonologueSessionManager& manager);
    // Coroutines take references and copy them before their first suspension (GCC 12).
    QCoro::Task<> prepare(const std::shared_ptr<Run>& run);
    QCoro::Task<> runStop(const std::shared_ptr<Run>& run);
    QCoro::Task<> stopPrevious(const std::shared_ptr<Run>& run);
    QCoro::Task<> runResume(const std::shared_ptr<Run>& run);
    QCoro::Task<> saveResult(const std::shared_ptr<Run>& run, const SessionResult& result);
    QCoro::Task<> runCorrection(const std::shared_ptr<Run>& run, const SessionResult& result);
    QCoro::Task<> loadEngineOptions();
    SessionTranslations translationsOf(const Run& run) const;
    void failPreparation(const std::shared_ptr<Run>& run, const QString& message);
    bool isCurrent(const std::shared_ptr<Run>& run) const { return run_ == run; }
    void setError(std::optional<QString> message);
    void setAudioLost(bool lost);

    AppState& appState_;
    Ports ports_;
    std::unique_ptr<LiveTranslationService> translation_;
    std::shared_ptr<SpeechLocaleReservations> reservations_;

    std::vector<MonologueSegment> segments_;
    QString mergedText_;
    bool isRecordingOrPaused_ = false;
    std::shared_ptr<MonologueSessionManager> manager_;
    SessionState monologueState_ = SessionState::idle();
    double elapsed_ = 0;
    std::optional<QString> errorMessage_;
    std::optional<SessionResult> lastSessionResult_;
    QString volatileText_;
    std::vector<LiveEngineOption> engineOptions_;
    LiveEngineKind activeEngine_ = LiveEngineKind::whisperChunked;
    LiveEngineKind lastEngine_ = LiveEngineKind::whisperChunked;
    bool isCorrecting_ = false;
    std::optional<int> stopRemaining_;
    bool audioLost_ = false;

    std::shared_ptr<Run> run_;      // the current (or last) session
    std::shared_ptr<Run> lastRun_;  // the session of lastSessionResult
    bool closePending_ = false;
    std::uint64_t optionsGeneration_ = 0;
    const QPointer<MonologueController> self_{this};
    SessionCallbackHop<MonologueSessionManager> hop_;
};

}  // namespace velory::app
