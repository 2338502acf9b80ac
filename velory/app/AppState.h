// AppState: the application's one central object. It holds every user setting (mirrored
// into the SettingsStore and read back at start-up), the three credentials (kept in the
// SecretStore, never in the settings), the long-lived services (model manager, microphone
// capture engine, transcript store, connection warmer, the on-device Whisper provider) and
// the state of the current dictation, which the dictation controller drives and the tray
// shows.
//
// The application's entry makes one after its AppServices and keeps it for the run. It lives
// on the GUI thread: every member is called there, and every change signal is emitted there.
//
// The setter rule: a setter compares the new value with the old one and emits the field's
// change signal only when they differ, then writes a persisted setting to the store and
// runs the field's side effect on every assignment, changed or not. lastTranscription,
// transcriptStore, localWhisperProvider and localModelLoad are not compared (every
// assignment notifies). modelManager, audioCapture and connectionWarmer are made once by the
// constructor and never replaced.
//
// Flows that outlive a call (the dictionary load, the model preload and load) are QCoro
// coroutines. Those that hold the AppState weakly keep a QPointer and check it after every
// suspension, so destroying the AppState mid-flow stores nothing.
#pragma once

#include "velory/app/InputState.h"
#include "velory/app/NetworkMonitor.h"
#include "velory/app/StoreStatus.h"
#include "velory/tasks/TaskHandle.h"
#include "velory/app/TranscriptionMode.h"
#include "velory/dictation/PushToTalkTarget.h"

#include "VeloryCore/correction/BatchTextCorrection.h"
#include "VeloryCore/domain/CorrectionMode.h"
#include "VeloryCore/domain/GlossaryEntry.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/domain/WhisperPromptPreset.h"
#include "VeloryCore/storage/DictionaryEntry.h"
#include "VeloryCore/storage/TranscriptRecord.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/support/Signal.h"
#include "VeloryCore/transcription/LiveEngineOptions.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velory {
class AudioCaptureEngine;
class TextCorrectionProvider;
class TranscriptionProvider;
class ConnectionWarmer;
class LocalWhisperProvider;
class ModelManager;
class SettingsStore;
class TranscriptStore;
}  // namespace velory

namespace velory::app {

struct AppServices;
class DictationController;
class HotkeyManager;
class SecretStore;
class TaskClock;

// The one local-model load in flight: its variant and its completion, which any number of
// flows may await (it rethrows the load's error).
struct LocalModelLoad {
    std::string variant;
    QFuture<void> task;
};

class AppState final : public QObject, public PushToTalkTarget {
    Q_OBJECT

public:
    // Runs the initializer: migration, settings, store, dictionary load, credentials, the
    // first-launch offline fall-back and the model state. `services` must outlive this.
    explicit AppState(AppServices& services, QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Settings keys.
    static constexpr const char* kDidMigrateKey = "didMigrateFromVelory";
    static constexpr const char* kHasCompletedSetupKey = "hasCompletedSetup";
    static constexpr const char* kLaunchAtLoginKey = "launchAtLogin";
    static constexpr const char* kLegacySuiteName = "com.zem.velory";

    // Fields, in declaration order.
    const InputState& inputState() const { return inputState_; }
    void setInputState(InputState value);
    const std::optional<TranscriptRecord>& lastTranscription() const { return lastTranscription_; }
    void setLastTranscription(std::optional<TranscriptRecord> value);
    WhisperPromptPreset selectedPreset() const { return selectedPreset_; }
    void setSelectedPreset(WhisperPromptPreset value);
    const std::string& customPrompt() const { return customPrompt_; }
    void setCustomPrompt(std::string value);
    const std::string& selectedModel() const { return selectedModel_; }
    void setSelectedModel(std::string value);
    const std::string& selectedLanguage() const { return selectedLanguage_; }
    void setSelectedLanguage(std::string value);
    bool followKeyboardLanguage() const { return followKeyboardLanguage_; }
    void setFollowKeyboardLanguage(bool value);
    const std::optional<std::string>& selectedMicDeviceID() const { return selectedMicDeviceID_; }
    void setSelectedMicDeviceID(std::optional<std::string> value);
    bool hotkeyEnabled() const override { return hotkeyEnabled_; }
    void setHotkeyEnabled(bool value);
    bool lastPasteWasManual() const { return lastPasteWasManual_; }
    void setLastPasteWasManual(bool value);
    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(std::optional<QString> value);
    // A meeting or monologue has lost its audio with the sound server and waits for it; the
    // popover says so. Each session window reports its own session (by its address).
    bool sessionAudioLost() const { return !sessionsWithAudioLost_.empty(); }
    void setSessionAudioLost(const void* session, bool lost);
    TranscriptionMode selectedMode() const { return selectedMode_; }
    void setSelectedMode(TranscriptionMode value);
    bool offlineFallbackEnabled() const { return offlineFallbackEnabled_; }
    void setOfflineFallbackEnabled(bool value);
    const std::string& serviceKey() const { return serviceKey_; }
    void setServiceKey(std::string value);
    const std::string& apiKey() const { return apiKey_; }
    void setApiKey(std::string value);
    const std::string& openaiApiKey() const { return openaiApiKey_; }
    void setOpenaiApiKey(std::string value);
    // The saving form of the three key setters, for the places where the user saves a key:
    // the secret store is written first (an empty value removes the item) and only then the
    // field, with its change signal when it differs. A refused write throws KeychainError
    // and leaves the field and the stored secret as they were.
    void saveServiceKey(std::string value);
    void saveApiKey(std::string value);
    void saveOpenaiApiKey(std::string value);
    // Shared: a download on the pool keeps it alive.
    const std::shared_ptr<ModelManager>& modelManager() const { return modelManager_; }
    NetworkMonitor& networkMonitor() const { return *networkMonitor_; }
    // Shared: a flow transcribing with it keeps it after a release.
    const std::shared_ptr<LocalWhisperProvider>& localWhisperProvider() const { return localWhisperProvider_; }
    void setLocalWhisperProvider(std::shared_ptr<LocalWhisperProvider> value);
    const std::optional<std::string>& loadedModelVariant() const { return loadedModelVariant_; }
    void setLoadedModelVariant(std::optional<std::string> value);
    LiveEngineKind monologueEngine() const { return monologueEngine_; }
    void setMonologueEngine(LiveEngineKind value);
    LiveEngineKind meetingEngine() const { return meetingEngine_; }
    void setMeetingEngine(LiveEngineKind value);
    const std::string& appleSpeechLocaleID() const { return appleSpeechLocaleID_; }
    void setAppleSpeechLocaleID(std::string value);
    const std::string& liveWhisperLanguage() const { return liveWhisperLanguage_; }
    void setLiveWhisperLanguage(std::string value);
    bool correctionEnabled() const { return correctionEnabled_; }
    void setCorrectionEnabled(bool value);
    CorrectionEngine correctionEngine() const { return correctionEngine_; }
    void setCorrectionEngine(CorrectionEngine value);
    CorrectionMode correctionMode() const { return correctionMode_; }
    void setCorrectionMode(CorrectionMode value);
    const std::string& customCorrectionPrompt() const { return customCorrectionPrompt_; }
    void setCustomCorrectionPrompt(std::string value);
    bool dictionaryEnabled() const { return dictionaryEnabled_; }
    void setDictionaryEnabled(bool value);
    const std::vector<DictionaryEntry>& userDictionary() const { return userDictionary_; }
    void setUserDictionary(std::vector<DictionaryEntry> value);
    const std::vector<std::string>& appleSupportedLocaleIDs() const { return appleSupportedLocaleIDs_; }
    void setAppleSupportedLocaleIDs(std::vector<std::string> value);
    AudioCaptureEngine& audioCapture() const { return *audioCapture_; }
    // Absent when the database could not be opened; storeStatus() then says why.
    const std::shared_ptr<TranscriptStore>& transcriptStore() const { return transcriptStore_; }
    void setTranscriptStore(std::shared_ptr<TranscriptStore> value);
    const std::optional<Clock::WallTime>& recordingStartTime() const { return recordingStartTime_; }
    void setRecordingStartTime(std::optional<Clock::WallTime> value);
    const std::string& recordingLanguage() const { return recordingLanguage_; }
    void setRecordingLanguage(std::string value);
    bool isTranscribing() const { return isTranscribing_; }
    void setIsTranscribing(bool value);
    ConnectionWarmer& connectionWarmer() const { return *connectionWarmer_; }
    const std::optional<LocalModelLoad>& localModelLoad() const { return localModelLoad_; }
    void setLocalModelLoad(std::optional<LocalModelLoad> value);
    const std::optional<TaskHandle>& recordingWatchdog() const { return recordingWatchdog_; }
    void setRecordingWatchdog(std::optional<TaskHandle> value);
    // Absent until the start-up sequence (or a test) hands one over; owned from then on.
    HotkeyManager* hotkeyManager() const { return hotkeyManager_.get(); }
    void setHotkeyManager(std::unique_ptr<HotkeyManager> value);

    // Why the transcript store could not be opened, and what starting a new history did.
    const StoreStatus& storeStatus() const { return storeStatus_; }
    void setStoreStatus(StoreStatus value);
    // "Start a new history": while the store is absent because SQLite called its file
    // damaged, moves that file and its companions aside (never deleting them), opens a new
    // database at the path and reloads the dictionary from it; storeStatus() then says where
    // the old file is, or why it could not be moved or the new one not opened. Does nothing
    // in any other state. Blocks while the new database is made, as start-up does.
    void startNewHistory();

    // Derived values.
    bool isConfigured() const;
    bool isCorrectionAvailable() const;
    std::string whisperPromptText() const;
    std::vector<GlossaryEntry> activeDictionaryEntries() const;
    bool launchAtLogin() const;
    // Writes the stored flag and nothing else: registering with the session is the General
    // tab's work.
    void setLaunchAtLogin(bool value);

    // Reloads userDictionary from the store (all entries, oldest first); a failed fetch
    // leaves it as it was (empty at start-up); nothing happens without a store. The
    // dictionary tab reloads through it after each change.
    QCoro::Task<> loadUserDictionary();

    // Local model lifecycle.
    bool needsLocalModel() const;
    bool isLocalModelReady() const;
    void updateLocalModelState();
    // The loaded provider, or nullptr when the model is not downloaded or the load failed.
    QCoro::Task<std::shared_ptr<LocalWhisperProvider>> preloadLocalModelIfDownloaded();
    // Loads the selected variant unless it is loaded; one load per variant at a time, which
    // every caller awaits. Throws the load's error.
    QCoro::Task<> ensureLocalModelLoaded();
    // In local mode: LocalWhisperError::modelNotLoaded when the model is not downloaded,
    // else ensureLocalModelLoaded(). Nothing in the other modes.
    QCoro::Task<> prepareLocalModelIfNeeded();

    // The dictation road (DictationController). The hotkey manager calls startRecording on
    // the key's press and stopRecordingAndTranscribe on its release.
    void startRecording() override;
    void continueAfterMicrophonePermission(bool granted);
    void startCapture();
    void startRecordingWatchdog();
    QCoro::Task<> stopRecordingAndTranscribe() override;
    DictationController& dictation() const { return *dictation_; }

    // ---- Transcription provider assembly ----
    // Each call builds new providers from the settings of the moment (the shared network
    // session and the one local provider aside). GUI thread; the providers they return may
    // be used from any thread.

    // Groq with the key (the configuration's model is sent); with an OpenAI key as well, a
    // chain with OpenAI ("whisper-1") behind it. The Groq key is not checked here.
    // `requestTimeout`: how long each upload may wait for its answer; none: the shared
    // session's request timeout.
    std::shared_ptr<TranscriptionProvider> makeCloudTranscriptionProvider(
        const std::string& groqKey, const std::string& openAIKey,
        std::optional<Clock::Duration> requestTimeout = std::nullopt) const;
    // With the offline fall-back on and the local model ready, the primary with the local
    // provider behind it. With the fall-back on and the model not ready, the primary alone,
    // and the model's preload starts for a later dictation.
    std::shared_ptr<TranscriptionProvider> wrapWithOfflineFallback(std::shared_ptr<TranscriptionProvider> primary);
    // The service's transcription client with the service key: the shared session, a 3 s
    // upload stall timeout and fresh sessions from NetworkSession::makeFresh. In a build
    // without the service it fails every call with ServiceNotConfiguredError.
    // `requestTimeout` as for makeCloudTranscriptionProvider.
    std::shared_ptr<TranscriptionProvider> makeProxyTranscriptionProvider(
        std::optional<Clock::Duration> requestTimeout = std::nullopt) const;
    // The provider of meeting and monologue chunks. Proxy mode chains the service, the
    // user's own Groq key (with OpenAI behind it) and the local model when the fall-back is
    // on and it is ready. Local mode with the model not ready gives a provider that loads it
    // at the first chunk. Null only in local mode when the model is ready but no provider
    // object exists.
    std::shared_ptr<TranscriptionProvider> makeSessionTranscriptionProvider();
    // The loaded local provider, loading the selected model first when it is downloaded.
    // Throws LocalWhisperError::modelNotLoaded when it is not downloaded or no provider came
    // of the load; a load's own failure passes on unchanged.
    QCoro::Task<std::shared_ptr<TranscriptionProvider>> resolveLocalProvider();
    // For sessions: the given language (even empty), or selectedLanguage without one.
    WhisperConfiguration sessionWhisperConfiguration(const std::optional<std::string>& language = std::nullopt) const;
    // The prompt preset's text with the active dictionary's spellings, within Whisper's
    // prompt budget, punctuated for `language` (possibly empty).
    std::string buildWhisperPrompt(std::string_view language) const;

    // ---- Correction ----
    // Null when correction is off, the engine's key is missing, or the on-device model is
    // not available.
    std::shared_ptr<TextCorrectionProvider> makeCorrectionProvider() const;
    // One dictation's text, with the user dictionary applied before and after the model;
    // never throws: any failure, a timeout (logged) or an answer in another language gives
    // the uncorrected text. `language`: the text's known language, none or empty to detect.
    // The arguments are copied before the first suspension (GCC 12 destroys by-value
    // arguments made in a co_await expression twice, so they are taken by reference).
    QCoro::Task<std::string> correctText(const std::string& text, Clock::Duration timeout,
                                         const std::optional<std::string>& language = std::nullopt);
    // A finished session's segments: one entry per segment, the corrected text or none when
    // the segment stays as it was. Never throws; arguments copied as for correctText.
    QCoro::Task<std::vector<std::optional<std::string>>> correctSegments(
        const std::vector<CorrectableSegment>& segments);
    // correctSegments with the error that stopped the correction part-way (the batch's
    // final error, which leaves the rest uncorrected), or none.
    struct SegmentCorrections {
        std::vector<std::optional<std::string>> texts;
        std::exception_ptr finalError;
    };
    QCoro::Task<SegmentCorrections> correctSegmentsReportingFailure(const std::vector<CorrectableSegment>& segments);
    // False only when both texts have a dominant language and they differ. Any thread.
    bool sameDominantLanguage(std::string_view before, std::string_view after) const;

    // ---- Live engines of meetings and monologues ----
    // Both engines with their availability, the live transcriber first. Its speech asset is
    // asked on the pool, and only where the transcriber exists. Never fails; GUI thread.
    QCoro::Task<std::vector<LiveEngineOption>> liveEngineOptions();
    // The same without the live transcriber's option (the meeting window's ordinary list).
    QCoro::Task<std::vector<LiveEngineOption>> nonAppleLiveEngineOptions();

    // Opens the connection the current settings will use next (and loads the on-device
    // language model when on-device correction is chosen). Never fails; returns at once.
    void prewarmConnections();

    AppServices& services() const { return services_; }
    SettingsStore& settings() const;
    TaskClock& taskClock() const;

Q_SIGNALS:
    void inputStateChanged();
    void lastTranscriptionChanged();
    void selectedPresetChanged();
    void customPromptChanged();
    void selectedModelChanged();
    void selectedLanguageChanged();
    void followKeyboardLanguageChanged();
    void selectedMicDeviceIDChanged();
    void hotkeyEnabledChanged();
    void lastPasteWasManualChanged();
    void noticeChanged();
    void sessionAudioLostChanged();
    void selectedModeChanged();
    void offlineFallbackEnabledChanged();
    void serviceKeyChanged();
    void apiKeyChanged();
    void openaiApiKeyChanged();
    void localWhisperProviderChanged();
    void loadedModelVariantChanged();
    void monologueEngineChanged();
    void meetingEngineChanged();
    void appleSpeechLocaleIDChanged();
    void liveWhisperLanguageChanged();
    void correctionEnabledChanged();
    void correctionEngineChanged();
    void correctionModeChanged();
    void customCorrectionPromptChanged();
    void dictionaryEnabledChanged();
    void userDictionaryChanged();
    void appleSupportedLocaleIDsChanged();
    void transcriptStoreChanged();
    void storeStatusChanged();
    void recordingStartTimeChanged();
    void recordingLanguageChanged();
    void isTranscribingChanged();
    void localModelLoadChanged();
    void recordingWatchdogChanged();
    void hotkeyManagerChanged();

    // The model manager's notifications, re-posted to the GUI thread.
    void modelsChanged();
    void modelDownloadingChanged(bool downloading);
    void selectedModelVariantChanged(const QString& variant);
    void modelDownloadProgressed(const QString& variant, qint64 bytesReceived, qint64 totalBytes);

public:
    // How worker threads reach this object (velory/app/AppStateRelay.h); for AppState's own
    // source files and the providers they make.
    struct Relay;

private:
    void migrateLegacyDefaults();
    void readSettings();
    // A new connection to the database, or null and `failure` saying why not.
    std::shared_ptr<TranscriptStore> openTranscriptStore(std::optional<StoreOpenFailure>& failure);
    void readCredentials();
    void decideOfflineFallback();
    void connectModelManager();
    void writeCredential(std::string_view account, const std::string& value, const char* errorLine);
    void saveCredential(std::string_view account, std::string& field, std::string value,
                        void (AppState::*changed)());
    // Starts the load task for `variant` and returns its completion.
    QFuture<void> startLocalModelLoad(const std::string& variant);
    void startPreloadTask();

    AppServices& services_;
    std::shared_ptr<Relay> relay_;

    InputState inputState_;
    std::optional<TranscriptRecord> lastTranscription_;
    WhisperPromptPreset selectedPreset_ = WhisperPromptPreset::bilingual;
    std::string customPrompt_;
    std::string selectedModel_ = "whisper-large-v3-turbo";
    std::string selectedLanguage_ = "ja";
    bool followKeyboardLanguage_ = false;
    std::optional<std::string> selectedMicDeviceID_;
    bool hotkeyEnabled_ = true;
    bool lastPasteWasManual_ = false;
    std::optional<QString> notice_;
    std::set<const void*> sessionsWithAudioLost_;
    TranscriptionMode selectedMode_ = TranscriptionMode::proxy;
    bool offlineFallbackEnabled_ = false;
    std::string serviceKey_;
    std::string apiKey_;
    std::string openaiApiKey_;
    std::shared_ptr<ModelManager> modelManager_;
    std::unique_ptr<NetworkMonitor> networkMonitor_;
    std::shared_ptr<LocalWhisperProvider> localWhisperProvider_;
    std::optional<std::string> loadedModelVariant_;
    LiveEngineKind monologueEngine_ = LiveEngineKind::whisperChunked;
    LiveEngineKind meetingEngine_ = LiveEngineKind::whisperChunked;
    std::string appleSpeechLocaleID_ = "ja-JP";
    std::string liveWhisperLanguage_;
    bool correctionEnabled_ = false;
    CorrectionEngine correctionEngine_ = CorrectionEngine::cloud;
    CorrectionMode correctionMode_ = CorrectionMode::cleanup;
    std::string customCorrectionPrompt_;
    bool dictionaryEnabled_ = false;
    std::vector<DictionaryEntry> userDictionary_;
    std::vector<std::string> appleSupportedLocaleIDs_;
    std::unique_ptr<AudioCaptureEngine> audioCapture_;
    std::shared_ptr<TranscriptStore> transcriptStore_;
    std::optional<Clock::WallTime> recordingStartTime_;
    std::string recordingLanguage_;
    bool isTranscribing_ = false;
    std::unique_ptr<ConnectionWarmer> connectionWarmer_;
    std::optional<LocalModelLoad> localModelLoad_;
    std::optional<TaskHandle> recordingWatchdog_;
    std::unique_ptr<HotkeyManager> hotkeyManager_;

    std::unique_ptr<DictationController> dictation_;
    StoreStatus storeStatus_;
    std::vector<Signal<>::ConnectionId> modelManagerConnections_;
};

}  // namespace velory::app
