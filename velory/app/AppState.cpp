#include "velory/app/AppState.h"

#include "velory/app/AppServices.h"
#include "velory/app/DictationController.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/app/AppStateRelay.h"
#include "velory/app/Keychain.h"
#include "velory/tasks/PoolTask.h"
#include "velory/tasks/TaskClock.h"
#include "velory/tasks/FailureOf.h"

#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "VeloryCore/audio/AudioInputDevice.h"
#include "VeloryCore/correction/FoundationModelsCorrectionProvider.h"
#include "VeloryCore/domain/DictationLanguage.h"
#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/domain/TranscriptionBackend.h"
#include "VeloryCore/storage/DamagedStoreFile.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/SettingsStore.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"
#include "VeloryCore/transcription/ModelManager.h"
#include "VeloryCore/transcription/net/ConnectionWarmer.h"

#include <QCoroFuture>
#include <QMetaObject>
#include <QPointer>
#include <QStringDecoder>

#include <chrono>
#include <mutex>

namespace velory::app {
namespace {

constexpr const char* kPromptPresetKey = "promptPreset";
constexpr const char* kCustomPromptKey = "customPrompt";
constexpr const char* kWhisperModelKey = "whisperModel";
constexpr const char* kDictationLanguageKey = "dictationLanguage";
constexpr const char* kFollowKeyboardLanguageKey = "followKeyboardLanguage";
constexpr const char* kMicDeviceUIDKey = "micDeviceUID";
constexpr const char* kTranscriptionModeKey = "transcriptionMode";
constexpr const char* kOfflineFallbackKey = "offlineFallbackEnabled";
constexpr const char* kMonologueEngineKey = "monologueEngine";
constexpr const char* kMeetingEngineKey = "meetingEngine";
constexpr const char* kAppleSpeechLocaleKey = "appleSpeechLocale";
constexpr const char* kLiveWhisperLanguageKey = "liveWhisperLanguage";
constexpr const char* kCorrectionEnabledKey = "correctionEnabled";
constexpr const char* kCorrectionEngineKey = "correctionEngine";
constexpr const char* kCorrectionModeKey = "correctionMode";
constexpr const char* kCustomCorrectionPromptKey = "customCorrectionPrompt";
constexpr const char* kDictionaryEnabledKey = "dictionaryEnabled";

// The only cloud Whisper models the user may pick.
constexpr std::array<std::string_view, 2> kAllowedCloudModels{"whisper-large-v3-turbo", "whisper-large-v3"};

constexpr auto kConnectionWarmInterval = std::chrono::seconds(10);

template <typename T>
bool replace(T& field, T&& value) {
    const bool changed = !(field == value);
    field = std::move(value);
    return changed;
}

std::optional<std::string> validUtf8(const std::vector<std::uint8_t>& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

AppState::AppState(AppServices& services, QObject* parent)
    : QObject(parent), services_(services), relay_(std::make_shared<Relay>()) {
    relay_->target = this;
    // 1. The services made with their plain initializers.
    modelManager_ = std::make_shared<ModelManager>(*services_.settings, services_.modelDownloader,
                                                   services_.modelsDirectory);
    connectModelManager();
    networkMonitor_ = std::make_unique<NetworkMonitor>(
        services_.makeNetworkReachability ? services_.makeNetworkReachability() : nullptr);
    connectionWarmer_ = std::make_unique<ConnectionWarmer>(nullptr, kConnectionWarmInterval, *services_.clock);
    audioCapture_ = std::make_unique<AudioCaptureEngine>(*services_.audio);
    dictation_ = std::make_unique<DictationController>(*this);

    migrateLegacyDefaults();  // 2
    readSettings();           // 3
    {  // 4
        StoreStatus status;
        std::shared_ptr<TranscriptStore> store = openTranscriptStore(status.openFailure);
        setStoreStatus(std::move(status));
        setTranscriptStore(std::move(store));
    }
    loadUserDictionary();     // 5: runs on by itself
    readCredentials();        // 6
    // 7: the deferred start-up work, the first-launch offline fall-back, the model state and
    // the live speech locales, in that order.
    if (services_.scheduleStartupWork) services_.scheduleStartupWork(*this);
    decideOfflineFallback();
    updateLocalModelState();
    if (services_.startLocaleRefresh) services_.startLocaleRefresh(*this);
}

AppState::~AppState() {
    // The keys first, so no event reaches a controller on its way out; then the
    // controller, which waits for its saves while the store is still here.
    hotkeyManager_.reset();
    dictation_.reset();
    {
        std::lock_guard lock(relay_->mutex);
        relay_->target = nullptr;
    }
    modelManager_->availableModelsChanged.disconnect(modelManagerConnections_.at(0));
    modelManager_->isDownloadingChanged.disconnect(modelManagerConnections_.at(1));
    modelManager_->selectedModelVariantChanged.disconnect(modelManagerConnections_.at(2));
    modelManager_->downloadProgressed.disconnect(modelManagerConnections_.at(3));
}

SettingsStore& AppState::settings() const { return *services_.settings; }

TaskClock& AppState::taskClock() const { return *services_.taskClock; }

void AppState::connectModelManager() {
    std::weak_ptr<Relay> weak = relay_;
    auto relayed = [weak](auto call) {
        if (auto relay = weak.lock()) relay->post(std::move(call));
    };
    modelManagerConnections_.push_back(modelManager_->availableModelsChanged.connect(
        [relayed] {
            relayed([](AppState& self) {
                Q_EMIT self.modelsChanged();
                // A model the user downloaded has arrived: what needs it loads it now, not at
                // the first dictation that would have fallen back to it.
                if (self.needsLocalModel() && !self.isLocalModelReady() && !self.localModelLoad_ &&
                    self.modelManager_->isSelectedModelDownloaded())
                    self.startPreloadTask();
            });
        }));
    modelManagerConnections_.push_back(modelManager_->isDownloadingChanged.connect([relayed](bool downloading) {
        relayed([downloading](AppState& self) { Q_EMIT self.modelDownloadingChanged(downloading); });
    }));
    modelManagerConnections_.push_back(
        modelManager_->selectedModelVariantChanged.connect([relayed](const std::string& variant) {
            relayed([variant = QString::fromStdString(variant)](AppState& self) {
                Q_EMIT self.selectedModelVariantChanged(variant);
            });
        }));
    modelManagerConnections_.push_back(
        modelManager_->downloadProgressed.connect([relayed](const ModelManager::DownloadProgress& progress) {
            relayed([variant = QString::fromStdString(progress.variant), received = progress.progress.bytesReceived,
                     total = progress.progress.totalBytes.value_or(-1)](AppState& self) {
                Q_EMIT self.modelDownloadProgressed(variant, received, total);
            });
        }));
}

// ---- The initializer's steps ----

void AppState::migrateLegacyDefaults() {
    SettingsStore& standard = settings();
    if (standard.get<bool>(kDidMigrateKey).value_or(false)) return;
    if (auto legacy = services_.openSettingsSuite(kLegacySuiteName)) {
        if (auto mode = legacy->get<std::string>(kTranscriptionModeKey)) standard.set(kTranscriptionModeKey, *mode);
        // Only true is copied, so a true in the standard settings never turns false.
        if (legacy->get<bool>(kHasCompletedSetupKey).value_or(false)) standard.set(kHasCompletedSetupKey, true);
        if (legacy->get<bool>(kLaunchAtLoginKey).value_or(false)) standard.set(kLaunchAtLoginKey, true);
    }
    standard.set(kDidMigrateKey, true);
}

void AppState::readSettings() {
    SettingsStore& s = settings();

    const auto storedMode = s.get<std::string>(kTranscriptionModeKey);
    const TranscriptionMode mode = TranscriptionBackend::fromStoredValue(
        storedMode ? std::optional<std::string_view>(*storedMode) : std::nullopt);
    s.set(kTranscriptionModeKey, mode.rawValue());
    setSelectedMode(mode);

    if (auto raw = s.get<std::string>(kPromptPresetKey))
        if (auto preset = WhisperPromptPreset::fromRawValue(*raw)) setSelectedPreset(*preset);

    setCustomPrompt(s.get<std::string>(kCustomPromptKey).value_or(""));

    if (auto model = s.get<std::string>(kWhisperModelKey))
        if (std::find(kAllowedCloudModels.begin(), kAllowedCloudModels.end(), *model) != kAllowedCloudModels.end())
            setSelectedModel(*model);

    if (auto language = s.get<std::string>(kDictationLanguageKey))
        setSelectedLanguage(*language);
    else
        setSelectedLanguage(DictationLanguage::defaultLanguage(services_.preferredLanguages));

    setFollowKeyboardLanguage(s.get<bool>(kFollowKeyboardLanguageKey).value_or(false));

    // A device that is not connected now keeps its stored UID for a later launch.
    if (auto uid = s.get<std::string>(kMicDeviceUIDKey))
        if (auto id = AudioInputDevice::deviceID(*services_.audio, *uid)) setSelectedMicDeviceID(std::to_string(*id));

    if (auto raw = s.get<std::string>(kMonologueEngineKey))
        if (auto kind = LiveEngineKind::fromRawValue(*raw)) setMonologueEngine(*kind);
    if (auto raw = s.get<std::string>(kMeetingEngineKey))
        if (auto kind = LiveEngineKind::fromRawValue(*raw)) setMeetingEngine(*kind);

    if (auto locale = s.get<std::string>(kAppleSpeechLocaleKey))
        setAppleSpeechLocaleID(*locale);
    else
        setAppleSpeechLocaleID(selectedLanguage_ == "en" ? "en-US" : "ja-JP");

    setLiveWhisperLanguage(s.get<std::string>(kLiveWhisperLanguageKey).value_or(""));
    setCorrectionEnabled(s.get<bool>(kCorrectionEnabledKey).value_or(false));
    if (auto raw = s.get<std::string>(kCorrectionModeKey))
        if (auto value = CorrectionMode::fromRawValue(*raw)) setCorrectionMode(*value);
    if (auto raw = s.get<std::string>(kCorrectionEngineKey))
        if (auto value = CorrectionEngine::fromRawValue(*raw)) setCorrectionEngine(*value);
    setCustomCorrectionPrompt(s.get<std::string>(kCustomCorrectionPromptKey).value_or(""));
    setDictionaryEnabled(s.get<bool>(kDictionaryEnabledKey).value_or(false));
}

std::shared_ptr<TranscriptStore> AppState::openTranscriptStore(std::optional<StoreOpenFailure>& failure) {
    failure.reset();
    try {
        return services_.openTranscriptStore(*services_.clock);
    } catch (...) {
        // History stays off; the popover and the history window say why.
        const std::exception_ptr error = std::current_exception();
        std::optional<std::filesystem::path> file;
        try {
            file = TranscriptStore::databasePath();
        } catch (const std::exception&) {
            // no path to look at: the failure is told from the error alone
        }
        failure = StoreOpenFailure::diagnose(error, file);
        failure->detail = SecretRedactor::redact(failure->detail);
        log::logger("AppState")->error("The transcript store could not be opened: {}{}", failure->detail,
                                       failure->isDamaged() ? " (the file is damaged; it is left as it is)" : "");
        return nullptr;
    }
}

void AppState::startNewHistory() {
    if (transcriptStore_ || !storeStatus_.offersNewHistory()) return;
    StoreStatus status = storeStatus_;
    try {
        status.keptDamagedFile = DamagedStoreFile::moveAside(TranscriptStore::databasePath(), services_.clock->wallNow());
        status.moveFailure.reset();
    } catch (const std::filesystem::filesystem_error& error) {
        status.moveFailure = error.code().message();
        log::logger("AppState")->error("The damaged transcript store could not be moved aside: {}",
                                       SecretRedactor::redact(error.what()));
        setStoreStatus(std::move(status));
        return;
    } catch (const std::exception& error) {
        status.moveFailure = SecretRedactor::redact(error.what());
        log::logger("AppState")->error("The damaged transcript store could not be moved aside: {}", *status.moveFailure);
        setStoreStatus(std::move(status));
        return;
    }
    if (status.keptDamagedFile)
        log::logger("AppState")->info("The damaged transcript store was kept as {}",
                                      SecretRedactor::redact(status.keptDamagedFile->filename().string()));
    // The status first: views that reload on the store's change read why it is absent.
    std::shared_ptr<TranscriptStore> store = openTranscriptStore(status.openFailure);
    setStoreStatus(std::move(status));
    setTranscriptStore(std::move(store));
    if (transcriptStore_) loadUserDictionary();
}

void AppState::readCredentials() {
    struct Credential {
        std::string_view account;
        void (AppState::*set)(std::string);
    };
    for (const Credential& credential : {Credential{kServiceKeyAccount, &AppState::setServiceKey},
                                         Credential{kGroqAccount, &AppState::setApiKey},
                                         Credential{kOpenAIAccount, &AppState::setOpenaiApiKey}}) {
        std::optional<std::vector<std::uint8_t>> data;
        try {
            data = loadKeychainItem(*services_.secrets, credential.account);
        } catch (const KeychainError&) {
            continue;  // the field stays empty
        }
        if (!data) continue;
        // Bytes that are not UTF-8 count as no key, and their item is left alone.
        if (auto text = validUtf8(*data)) (this->*credential.set)(std::move(*text));
    }
}

void AppState::decideOfflineFallback() {
    SettingsStore& s = settings();
    // Only a first launch decides: on with a model already on disk.
    if (!s.contains(kOfflineFallbackKey)) s.set(kOfflineFallbackKey, modelManager_->isSelectedModelDownloaded());
    setOfflineFallbackEnabled(s.get<bool>(kOfflineFallbackKey).value_or(false));
}

// ---- Setters ----

void AppState::setInputState(InputState value) {
    if (replace(inputState_, std::move(value))) Q_EMIT inputStateChanged();
}

void AppState::setLastTranscription(std::optional<TranscriptRecord> value) {
    lastTranscription_ = std::move(value);
    Q_EMIT lastTranscriptionChanged();
}

void AppState::setSelectedPreset(WhisperPromptPreset value) {
    if (replace(selectedPreset_, std::move(value))) Q_EMIT selectedPresetChanged();
    settings().set(kPromptPresetKey, selectedPreset_.rawValue());
}

void AppState::setCustomPrompt(std::string value) {
    if (replace(customPrompt_, std::move(value))) Q_EMIT customPromptChanged();
    settings().set(kCustomPromptKey, customPrompt_);
}

void AppState::setSelectedModel(std::string value) {
    if (replace(selectedModel_, std::move(value))) Q_EMIT selectedModelChanged();
    settings().set(kWhisperModelKey, selectedModel_);
}

void AppState::setSelectedLanguage(std::string value) {
    if (replace(selectedLanguage_, std::move(value))) Q_EMIT selectedLanguageChanged();
    settings().set(kDictationLanguageKey, selectedLanguage_);
}

void AppState::setFollowKeyboardLanguage(bool value) {
    if (replace(followKeyboardLanguage_, std::move(value))) Q_EMIT followKeyboardLanguageChanged();
    settings().set(kFollowKeyboardLanguageKey, followKeyboardLanguage_);
}

void AppState::setSelectedMicDeviceID(std::optional<std::string> value) {
    if (replace(selectedMicDeviceID_, std::move(value))) Q_EMIT selectedMicDeviceIDChanged();
    // The id can change between launches; the UID (the source name) cannot, so that is kept.
    std::optional<std::string> uid;
    if (selectedMicDeviceID_)
        if (auto id = AudioInputDevice::parseDeviceID(*selectedMicDeviceID_))
            uid = AudioInputDevice::uid(*services_.audio, *id);
    if (uid)
        settings().set(kMicDeviceUIDKey, *uid);
    else
        settings().remove(kMicDeviceUIDKey);
}

void AppState::setHotkeyEnabled(bool value) {
    if (replace(hotkeyEnabled_, std::move(value))) Q_EMIT hotkeyEnabledChanged();
}

void AppState::setLastPasteWasManual(bool value) {
    if (replace(lastPasteWasManual_, std::move(value))) Q_EMIT lastPasteWasManualChanged();
}

void AppState::setNotice(std::optional<QString> value) {
    if (replace(notice_, std::move(value))) Q_EMIT noticeChanged();
}

void AppState::setSessionAudioLost(const void* session, bool lost) {
    const bool before = sessionAudioLost();
    if (lost)
        sessionsWithAudioLost_.insert(session);
    else
        sessionsWithAudioLost_.erase(session);
    if (before != sessionAudioLost()) Q_EMIT sessionAudioLostChanged();
}

void AppState::setSelectedMode(TranscriptionMode value) {
    if (replace(selectedMode_, std::move(value))) Q_EMIT selectedModeChanged();
    settings().set(kTranscriptionModeKey, selectedMode_.rawValue());
    updateLocalModelState();
}

void AppState::setOfflineFallbackEnabled(bool value) {
    if (replace(offlineFallbackEnabled_, std::move(value))) Q_EMIT offlineFallbackEnabledChanged();
    settings().set(kOfflineFallbackKey, offlineFallbackEnabled_);
    updateLocalModelState();
}

void AppState::writeCredential(std::string_view account, const std::string& value, const char* errorLine) {
    try {
        if (value.empty())
            deleteKeychainItem(*services_.secrets, account);
        else
            saveKeychainItem(*services_.secrets, account, std::vector<std::uint8_t>(value.begin(), value.end()));
    } catch (const KeychainError& error) {
        // The field keeps the new value; the store and the field differ until the next write.
        log::logger("AppState")->error(fmt::runtime(errorLine), SecretRedactor::redact(error.what()));
    }
}

void AppState::saveCredential(std::string_view account, std::string& field, std::string value,
                              void (AppState::*changed)()) {
    if (value.empty())
        deleteKeychainItem(*services_.secrets, account);
    else
        saveKeychainItem(*services_.secrets, account, std::vector<std::uint8_t>(value.begin(), value.end()));
    if (replace(field, std::move(value))) (this->*changed)();
}

void AppState::saveServiceKey(std::string value) {
    saveCredential(kServiceKeyAccount, serviceKey_, std::move(value), &AppState::serviceKeyChanged);
}

void AppState::saveApiKey(std::string value) {
    saveCredential(kGroqAccount, apiKey_, std::move(value), &AppState::apiKeyChanged);
}

void AppState::saveOpenaiApiKey(std::string value) {
    saveCredential(kOpenAIAccount, openaiApiKey_, std::move(value), &AppState::openaiApiKeyChanged);
}

void AppState::setServiceKey(std::string value) {
    if (replace(serviceKey_, std::move(value))) Q_EMIT serviceKeyChanged();
    writeCredential(kServiceKeyAccount, serviceKey_, "Keychain error (service): {}");
}

void AppState::setApiKey(std::string value) {
    if (replace(apiKey_, std::move(value))) Q_EMIT apiKeyChanged();
    writeCredential(kGroqAccount, apiKey_, "Keychain error: {}");
}

void AppState::setOpenaiApiKey(std::string value) {
    if (replace(openaiApiKey_, std::move(value))) Q_EMIT openaiApiKeyChanged();
    writeCredential(kOpenAIAccount, openaiApiKey_, "Keychain error (openai): {}");
}

void AppState::setLocalWhisperProvider(std::shared_ptr<LocalWhisperProvider> value) {
    localWhisperProvider_ = std::move(value);
    Q_EMIT localWhisperProviderChanged();
}

void AppState::setLoadedModelVariant(std::optional<std::string> value) {
    if (replace(loadedModelVariant_, std::move(value))) Q_EMIT loadedModelVariantChanged();
}

void AppState::setMonologueEngine(LiveEngineKind value) {
    if (replace(monologueEngine_, std::move(value))) Q_EMIT monologueEngineChanged();
    settings().set(kMonologueEngineKey, monologueEngine_.rawValue());
}

void AppState::setMeetingEngine(LiveEngineKind value) {
    if (replace(meetingEngine_, std::move(value))) Q_EMIT meetingEngineChanged();
    settings().set(kMeetingEngineKey, meetingEngine_.rawValue());
}

void AppState::setAppleSpeechLocaleID(std::string value) {
    if (replace(appleSpeechLocaleID_, std::move(value))) Q_EMIT appleSpeechLocaleIDChanged();
    settings().set(kAppleSpeechLocaleKey, appleSpeechLocaleID_);
}

void AppState::setLiveWhisperLanguage(std::string value) {
    if (replace(liveWhisperLanguage_, std::move(value))) Q_EMIT liveWhisperLanguageChanged();
    settings().set(kLiveWhisperLanguageKey, liveWhisperLanguage_);
}

void AppState::setCorrectionEnabled(bool value) {
    if (replace(correctionEnabled_, std::move(value))) Q_EMIT correctionEnabledChanged();
    settings().set(kCorrectionEnabledKey, correctionEnabled_);
}

void AppState::setCorrectionEngine(CorrectionEngine value) {
    if (replace(correctionEngine_, std::move(value))) Q_EMIT correctionEngineChanged();
    settings().set(kCorrectionEngineKey, correctionEngine_.rawValue());
}

void AppState::setCorrectionMode(CorrectionMode value) {
    if (replace(correctionMode_, std::move(value))) Q_EMIT correctionModeChanged();
    settings().set(kCorrectionModeKey, correctionMode_.rawValue());
}

void AppState::setCustomCorrectionPrompt(std::string value) {
    if (replace(customCorrectionPrompt_, std::move(value))) Q_EMIT customCorrectionPromptChanged();
    settings().set(kCustomCorrectionPromptKey, customCorrectionPrompt_);
}

void AppState::setDictionaryEnabled(bool value) {
    if (replace(dictionaryEnabled_, std::move(value))) Q_EMIT dictionaryEnabledChanged();
    settings().set(kDictionaryEnabledKey, dictionaryEnabled_);
}

void AppState::setUserDictionary(std::vector<DictionaryEntry> value) {
    if (replace(userDictionary_, std::move(value))) Q_EMIT userDictionaryChanged();
}

void AppState::setAppleSupportedLocaleIDs(std::vector<std::string> value) {
    if (replace(appleSupportedLocaleIDs_, std::move(value))) Q_EMIT appleSupportedLocaleIDsChanged();
}

void AppState::setStoreStatus(StoreStatus value) {
    if (replace(storeStatus_, std::move(value))) Q_EMIT storeStatusChanged();
}

void AppState::setTranscriptStore(std::shared_ptr<TranscriptStore> value) {
    transcriptStore_ = std::move(value);
    Q_EMIT transcriptStoreChanged();
}

void AppState::setRecordingStartTime(std::optional<Clock::WallTime> value) {
    if (replace(recordingStartTime_, std::move(value))) Q_EMIT recordingStartTimeChanged();
}

void AppState::setRecordingLanguage(std::string value) {
    if (replace(recordingLanguage_, std::move(value))) Q_EMIT recordingLanguageChanged();
}

void AppState::setIsTranscribing(bool value) {
    if (replace(isTranscribing_, std::move(value))) Q_EMIT isTranscribingChanged();
}

void AppState::setLocalModelLoad(std::optional<LocalModelLoad> value) {
    localModelLoad_ = std::move(value);
    Q_EMIT localModelLoadChanged();
}

void AppState::setRecordingWatchdog(std::optional<TaskHandle> value) {
    if (replace(recordingWatchdog_, std::move(value))) Q_EMIT recordingWatchdogChanged();
}

void AppState::setHotkeyManager(std::unique_ptr<HotkeyManager> value) {
    hotkeyManager_ = std::move(value);
    Q_EMIT hotkeyManagerChanged();
}

// ---- The dictation road ----

void AppState::startRecording() { dictation_->startRecording(); }

void AppState::continueAfterMicrophonePermission(bool granted) {
    dictation_->continueAfterMicrophonePermission(granted);
}

void AppState::startCapture() { dictation_->startCapture(); }

void AppState::startRecordingWatchdog() { dictation_->startRecordingWatchdog(); }

QCoro::Task<> AppState::stopRecordingAndTranscribe() { return dictation_->stopRecordingAndTranscribe(); }

// ---- Derived values ----

bool AppState::isConfigured() const {
    switch (selectedMode_) {
    case TranscriptionMode::proxy: return !serviceKey_.empty();
    case TranscriptionMode::cloud: return !apiKey_.empty();
    case TranscriptionMode::local: return modelManager_->isSelectedModelDownloaded();
    }
    return false;
}

bool AppState::isCorrectionAvailable() const {
    if (correctionEngine_ == CorrectionEngine::onDevice)
        return services_.languageModel->hasOnDeviceModel() &&
               FoundationModelsCorrectionProvider::isAvailable(*services_.languageModel);
    if (selectedMode_ == TranscriptionMode::proxy) return !serviceKey_.empty();
    return !apiKey_.empty();
}

std::string AppState::whisperPromptText() const {
    if (selectedPreset_ == WhisperPromptPreset::custom) return customPrompt_;
    return std::string(selectedPreset_.promptText());
}

std::vector<GlossaryEntry> AppState::activeDictionaryEntries() const {
    std::vector<GlossaryEntry> entries;
    if (!dictionaryEnabled_) return entries;
    for (const DictionaryEntry& entry : userDictionary_)
        if (entry.enabled && !entry.from.empty()) entries.push_back(entry.glossaryEntry());
    return entries;
}

bool AppState::launchAtLogin() const { return settings().get<bool>(kLaunchAtLoginKey).value_or(false); }

void AppState::setLaunchAtLogin(bool value) { settings().set(kLaunchAtLoginKey, value); }

QCoro::Task<> AppState::loadUserDictionary() {
    QPointer<AppState> self(this);
    if (!transcriptStore_) co_return;
    std::vector<DictionaryEntry> entries;
    try {
        // Only the pool job holds the store: a coroutine that is never resumed (its AppState
        // went away while the read ran) must not keep the store, and its database thread,
        // alive until the process exits.
        QFuture<std::vector<DictionaryEntry>> fetch = runOnPool(
            *services_.pool, [store = transcriptStore_] { return store->fetchDictionaryEntries(false).get(); });
        entries = co_await fetch;
    } catch (const std::exception& error) {
        // The stored entries are untouched by a failed read: emptying the copy would make
        // dictation drop every one of them until the next load. The copy stays as it was.
        log::logger("AppState")->error("Loading the user dictionary failed: {}", SecretRedactor::redact(error.what()));
        co_return;
    }
    if (!self) co_return;
    setUserDictionary(std::move(entries));
}

// ---- Local model lifecycle ----

bool AppState::needsLocalModel() const {
    return selectedMode_ == TranscriptionMode::local || offlineFallbackEnabled_;
}

bool AppState::isLocalModelReady() const {
    return localWhisperProvider_ && localWhisperProvider_->isModelLoaded() && loadedModelVariant_ &&
           *loadedModelVariant_ == modelManager_->selectedModelVariant();
}

void AppState::updateLocalModelState() {
    if (needsLocalModel()) {
        startPreloadTask();
        return;
    }
    // A load in flight runs to its end; a flow transcribing keeps its own reference.
    setLocalWhisperProvider(nullptr);
    setLoadedModelVariant(std::nullopt);
}

void AppState::startPreloadTask() {
    // Loads only what is on disk: a model is downloaded when the user asks for it (setup,
    // the model tab), never behind their back at launch or when a setting changes.
    [](QPointer<AppState> self) -> QCoro::Task<> {
        if (!self) co_return;
        co_await self->preloadLocalModelIfDownloaded();
    }(QPointer<AppState>(this));
}

QCoro::Task<std::shared_ptr<LocalWhisperProvider>> AppState::preloadLocalModelIfDownloaded() {
    QPointer<AppState> self(this);
    if (!modelManager_->isSelectedModelDownloaded()) co_return std::shared_ptr<LocalWhisperProvider>();
    try {
        co_await ensureLocalModelLoaded();
    } catch (...) {
        co_return std::shared_ptr<LocalWhisperProvider>();  // the dictation or session that needs it meets the error again
    }
    if (!self) co_return std::shared_ptr<LocalWhisperProvider>();
    // A copy: QCoro's co_return moves from an lvalue it is given, which would empty the field.
    co_return std::shared_ptr<LocalWhisperProvider>(localWhisperProvider_);
}

QCoro::Task<> AppState::ensureLocalModelLoaded() {
    QPointer<AppState> self(this);
    for (;;) {
        const std::string variant = modelManager_->selectedModelVariant();
        if (localWhisperProvider_ && localWhisperProvider_->isModelLoaded() && loadedModelVariant_ == variant)
            co_return;
        if (localModelLoad_) {
            const LocalModelLoad inFlight = *localModelLoad_;
            if (inFlight.variant == variant) {
                co_await inFlight.task;  // rethrows its failure; its starter clears it
                co_return;
            }
            try {
                co_await inFlight.task;
            } catch (...) {
            }
            if (!self) co_return;
            continue;  // everything again with the then selected variant
        }
        // From the check above to here nothing suspends, so no second load of the variant
        // can start in between.
        QFuture<void> task = startLocalModelLoad(variant);
        setLocalModelLoad(LocalModelLoad{variant, task});
        const std::exception_ptr failure = co_await failureOf(task);
        if (!self) co_return;
        setLocalModelLoad(std::nullopt);
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
}

QFuture<void> AppState::startLocalModelLoad(const std::string& variant) {
    QFuture<std::shared_ptr<LocalWhisperProvider>> work =
        runOnPool(*services_.pool, [load = services_.loadLocalModel, path = modelManager_->modelPath(variant),
                                    variant] { return load(path, variant); });
    QPromise<void> promise;
    QFuture<void> done = promise.future();
    promise.start();
    [](QPointer<AppState> self, QFuture<std::shared_ptr<LocalWhisperProvider>> work, std::string variant,
       QPromise<void> promise) -> QCoro::Task<> {
        try {
            std::shared_ptr<LocalWhisperProvider> provider = co_await work;
            if (self) {
                self->setLocalWhisperProvider(std::move(provider));
                self->setLoadedModelVariant(variant);
            }
        } catch (...) {
            // The load's failure comes from the pool; when the load had ended before this
            // awaited it, no event of Qt's brought it here (SanitizerHandOver.h).
            announceTakeOver(qtEventHandOver());
            promise.setException(std::current_exception());
        }
        promise.finish();
    }(QPointer<AppState>(this), std::move(work), variant, std::move(promise));
    return done;
}

QCoro::Task<> AppState::prepareLocalModelIfNeeded() {
    if (selectedMode_ != TranscriptionMode::local) co_return;
    if (!modelManager_->isSelectedModelDownloaded()) throw LocalWhisperError::modelNotLoaded();
    co_await ensureLocalModelLoaded();
}

}  // namespace velory::app
