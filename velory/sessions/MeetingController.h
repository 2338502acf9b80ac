// MeetingController: everything the meeting window decides, without widgets. It holds the
// window's view state (rows, session state, elapsed time, error row, volatile texts, the
// engine options, the correction flag, the remaining chunk count, the consent notice) and
// runs every operation of the window as a QCoro task on the GUI thread: the start with its
// consent notice and permissions, the live display of one MeetingSessionManager per
// meeting, pause, resume, finish-now, the stop with its translation wait and its saving,
// correct-and-save, export, the live-engine options and the close of a running meeting.
// MeetingView draws what it holds and calls its actions; tests drive it directly.
//
// Manager operations and store work run on the application's pool and are awaited; each
// manager callback hops to the GUI thread as one queued call and is applied only while that
// manager is the current one (SessionCallbackHop). Every flow keeps a QPointer to the
// controller and checks it after each suspension.
//
// What it mends in the window's behaviour: a close while a meeting runs is held until the
// meeting is stopped and saved (HeldClose); Stop acts once, and Stop, Pause and Resume do
// nothing from the first Stop until its result is applied; a meeting's translation wait and
// its save read only its own translations (the next start freezes them just before the
// translation service restarts); the meeting is saved in one transaction; failures that
// would pass silently (no store, an export or correction failure, chunk failures a short
// meeting never showed) are shown; the segments' language is taken at the start.
//
// Made by MeetingView with the application's AppState, which must outlive it. GUI thread.
#pragma once

#include "velory/sessions/SessionCallbackHop.h"
#include "velory/sessions/SessionErrorRule.h"
#include "velory/sessions/SessionExport.h"
#include "velory/sessions/SessionSaving.h"

#include "VeloryCore/sessions/MeetingSessionManager.h"
#include "VeloryCore/transcription/LiveEngineOptions.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velory {
class SpeechLocaleReservations;
class TranscriptionProvider;
}  // namespace velory

namespace velory::app {

struct AppServices;
class AppState;
class LiveTranslationService;
class MicrophonePermission;

// One row of the meeting window's list.
struct DisplaySegment {
    Uuid id = Uuid::random();  // a new one for every row value; the list's identity
    std::int64_t segmentIndex = 0;
    DualAudioCapture::Channel channel = DualAudioCapture::Channel::microphone;
    QString speakerLabel;  // live: the localized "You"/"Remote"; after a stop: the stored label
    double startOffset = 0;
    double endOffset = 0;
    QString text;  // the corrected text after correct-and-save
};

// What the controller asks of the manager factory for one meeting.
struct MeetingManagerRequest {
    LiveEngineKind engine = LiveEngineKind::whisperChunked;
    // Chunked Whisper.
    std::shared_ptr<TranscriptionProvider> provider;
    WhisperConfiguration configuration;
    double chunkDuration = 0;
    // The live transcriber: one engine per channel.
    MeetingSessionManager::EngineFactory makeEngine;
};

class MeetingController final : public QObject {
    Q_OBJECT

public:
    using SessionState = MeetingSessionManager::SessionState;
    using Channel = DualAudioCapture::Channel;
    using ManagerFactory = std::function<std::shared_ptr<MeetingSessionManager>(const MeetingManagerRequest&)>;

    static constexpr double kChunkDurationSeconds = 10.0;
    static constexpr const char* kConsentKey = "meetingConsentAcknowledged";

    // The controller's outside world; each member has a desktop default (defaults()).
    struct Ports {
        ManagerFactory makeManager;
        std::shared_ptr<MicrophonePermission> microphonePermission;
        std::function<bool()> hasScreenRecordingPermission;
        std::function<void()> requestScreenRecordingPermission;
        ExportFileChooser chooseExportFile;
        std::function<QDateTime()> now;  // the moment an export is named after

        // The desktop's: managers over the services' sound server and clock with the
        // platform's diarization, the desktop's microphone permission, the capture's
        // screen-recording check, the toolkit's save dialog and the system clock.
        static Ports defaults(AppServices& services);
    };

    MeetingController(AppState& appState, Ports ports, QObject* parent = nullptr);
    ~MeetingController() override;

    // ---- View state ----
    const std::vector<DisplaySegment>& segments() const { return segments_; }
    const SessionState& meetingState() const { return meetingState_; }
    double elapsed() const { return elapsed_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const std::optional<MeetingSessionManager::SessionResult>& lastSessionResult() const { return lastSessionResult_; }
    const std::map<Channel, QString>& volatileTexts() const { return volatileTexts_; }
    const std::vector<LiveEngineOption>& engineOptions() const { return engineOptions_; }
    LiveEngineKind activeEngine() const { return activeEngine_; }
    LiveEngineKind lastEngine() const { return lastEngine_; }
    bool isCorrecting() const { return isCorrecting_; }
    const std::optional<int>& stopRemaining() const { return stopRemaining_; }
    bool showConsentNotice() const { return showConsentNotice_; }
    // The sound server went away and the meeting waits for it: the window says so in place
    // of its live status.
    bool isAudioLost() const { return audioLost_; }
    // The window's translation service; null where the translation backend is unavailable.
    LiveTranslationService* translationService() const { return translation_.get(); }
    const std::shared_ptr<MeetingSessionManager>& sessionManager() const { return manager_; }
    // Correct-and-save is offered: a last result, and correction on and available or the
    // dictionary on.
    bool canCorrect() const;
    // The transcribing indicator: recording with chunked Whisper.
    bool showsTranscribingIndicator() const;
    // A meeting is under way (preparing, recording, paused or stopping).
    bool isRunning() const;
    // The source language handed to the translation picker and banner.
    std::optional<QString> translationSourceCode() const;
    // The translation shown under a row, if any.
    std::optional<QString> translationFor(const DisplaySegment& row) const;
    AppState& appState() const { return appState_; }

    // ---- Actions ----
    // The control bar's Start: asks for consent the first time, then startMeeting().
    void requestStart();
    void confirmConsent();
    void cancelConsent();
    void startMeeting();
    void stopMeeting();
    void pauseMeeting();
    void resumeMeeting();
    void finishNow();
    void correctAndSave();
    // Asks for a file (the dialog belongs to `parent`) and writes the rows shown then.
    void exportText(QWidget* parent = nullptr);
    void dismissError();
    // A close of the window: true when it must be held (the meeting stops and is saved
    // first, then closeReady is emitted; a failed save leaves the window open).
    bool holdClose();

    // ---- The live-engine picker ----
    void headerShown();  // resets a stored live-transcriber choice, then refreshes
    void refreshEngineOptions();
    void selectEngine(LiveEngineKind kind);
    void selectAppleLocale(const std::string& localeID);
    void selectWhisperLanguage(const std::string& code);

    // "01:02:05" for 3725.9 seconds; hours are never capped.
    static QString formatElapsed(double seconds);
    // "meeting_2025-03-07_0905.txt" at the moment of the export.
    QString exportFileName() const;

Q_SIGNALS:
    void changed();
    void consentRequested();
    // A meeting's save ended; false when nothing of it was stored.
    void meetingSaved(bool stored);
    void correctionFinished();
    void exportFinished(bool written);
    // The held close may now go ahead.
    void closeReady();

private:
    // One meeting: its manager and what belongs to it alone.
    struct Run {
        std::shared_ptr<MeetingSessionManager> manager;
        LiveEngineKind engine = LiveEngineKind::whisperChunked;
        std::string languageCode;  // taken at the start
        SessionErrorRule errorRule{LiveEngineKind::whisperChunked};
        bool stopRequested = false;
        bool saved = false;
        bool audioGaveUp = false;  // stopped because the sound server stayed away
        // The translations as they stood when the next meeting restarted the service.
        std::optional<SessionTranslations> frozenTranslations;
    };

    void installCallbacks(const std::shared_ptr<Run>& run);
    // Coroutines take references and copy them before their first suspension (GCC 12).
    QCoro::Task<> prepare(const std::shared_ptr<Run>& run);
    QCoro::Task<> runStop(const std::shared_ptr<Run>& run);
    QCoro::Task<> waitForTranslations(const std::shared_ptr<Run>& run, const MeetingSessionManager::SessionResult& result);
    QCoro::Task<> saveResult(const std::shared_ptr<Run>& run, const MeetingSessionManager::SessionResult& result);
    QCoro::Task<> runCorrection(const std::shared_ptr<Run>& run, const MeetingSessionManager::SessionResult& result);
    QCoro::Task<> loadEngineOptions(bool includeLiveTranscriber);
    SessionTranslations translationsOf(const Run& run) const;
    std::vector<DisplaySegment> rowsOf(const MeetingSessionManager::SessionResult& result,
                                       const std::vector<std::optional<std::string>>& corrected = {}) const;
    void failPreparation(const std::shared_ptr<Run>& run, const QString& message);
    bool isCurrent(const std::shared_ptr<Run>& run) const { return run_ == run; }
    void setError(std::optional<QString> message);
    void setAudioLost(bool lost);

    AppState& appState_;
    Ports ports_;
    std::unique_ptr<LiveTranslationService> translation_;
    std::shared_ptr<SpeechLocaleReservations> reservations_;

    std::vector<DisplaySegment> segments_;
    std::shared_ptr<MeetingSessionManager> manager_;
    SessionState meetingState_ = SessionState::idle();
    double elapsed_ = 0;
    std::optional<QString> errorMessage_;
    std::optional<MeetingSessionManager::SessionResult> lastSessionResult_;
    std::map<Channel, QString> volatileTexts_;
    std::vector<LiveEngineOption> engineOptions_;
    LiveEngineKind activeEngine_ = LiveEngineKind::whisperChunked;
    LiveEngineKind lastEngine_ = LiveEngineKind::whisperChunked;
    bool isCorrecting_ = false;
    std::optional<int> stopRemaining_;
    bool showConsentNotice_ = false;
    bool audioLost_ = false;

    std::shared_ptr<Run> run_;      // the current (or last) meeting
    std::shared_ptr<Run> lastRun_;  // the meeting of lastSessionResult
    bool closePending_ = false;
    std::uint64_t optionsGeneration_ = 0;
    const QPointer<MeetingController> self_{this};
    SessionCallbackHop<MeetingSessionManager> hop_;
};

}  // namespace velory::app
