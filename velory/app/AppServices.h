// AppServices: everything AppState is built on, made in one place. linuxDesktop() builds the
// desktop's backends; tests start from simulated() and replace what they test for real
// (a QSettingsStore on a file, the libsecret store, a PulseAudio backend...). No globals:
// the application's entry makes one, keeps it for the run and hands it to AppState, which
// must be destroyed first.
//
// The members are shared so a test can keep a handle on the simulated backend it drives.
// GUI thread: the TaskClock and the thread pool belong to the thread that made them.
#pragma once

#include "velory/app/DesktopServices.h"
#include "velory/tasks/TaskClock.h"

#include "VeloryCore/transcription/ModelDownloader.h"

#include <QThreadPool>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velory {
class AudioBackend;
class Clock;
class LanguageDetector;
class LanguageModelManager;
class LanguageModelService;
class LocalWhisperProvider;
class SettingsStore;
class SpeechRecognitionService;
class TranslationBackend;
class TranscriptStore;
}  // namespace velory

namespace velory::app {

class AppState;
class NetworkReachability;
class SecretStore;

struct AppServices {
    // Blocking: makes a provider for the model path (none: by variant in the default models
    // folder) and loads the variant into it. Runs on the pool; throws the load's error.
    using LocalModelLoader = std::function<std::shared_ptr<LocalWhisperProvider>(
        const std::optional<std::filesystem::path>& modelPath, const std::string& variant)>;

    std::shared_ptr<Clock> clock;
    std::shared_ptr<SettingsStore> settings;
    // The named settings suite when it exists, else nullptr.
    std::function<std::unique_ptr<SettingsStore>(const std::string& suiteName)> openSettingsSuite;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<AudioBackend> audio;
    std::shared_ptr<LanguageModelService> languageModel;
    // The on-device language models the service runs (download, selection, deletion); null
    // when the service has none to manage.
    std::shared_ptr<LanguageModelManager> languageModels;
    // The dominant-language recognizer; stateless, shared by every caller.
    std::shared_ptr<LanguageDetector> languageDetector;
    std::shared_ptr<SpeechRecognitionService> speechRecognition;
    // Live translation of sessions; the windows offer it only when it isAvailable().
    std::shared_ptr<TranslationBackend> translation;
    // Opens the transcript database; throws when it cannot.
    std::function<std::unique_ptr<TranscriptStore>(Clock& clock)> openTranscriptStore;
    ModelDownloader modelDownloader;
    std::optional<std::filesystem::path> modelsDirectory;  // none: the default models folder
    // Where a dictation whose transcription failed keeps its recording; none: the default
    // ($XDG_CACHE_HOME/velory/kept).
    std::optional<std::filesystem::path> keptRecordingFolder;
    LocalModelLoader loadLocalModel;
    std::vector<std::string> preferredLanguages;  // the system's, most preferred first
    // The network path source of AppState's network monitor; null: it stays connected.
    std::function<std::unique_ptr<NetworkReachability>()> makeNetworkReachability;

    std::shared_ptr<QThreadPool> pool;
    std::shared_ptr<TaskClock> taskClock;
    // The desktop's ports of the dictation road. Declared after the TaskClock, which its
    // paste service sleeps on. Neither linuxDesktop() nor simulated() fills it: the
    // application does with DesktopServices::fromPlatform, tests with fakes.
    DesktopServices desktop;

    // The start-up work the initializer hands on (the tray shell's StartupSequence); empty:
    // none. The first runs before the first-launch offline fall-back is decided, the second
    // last.
    std::function<void(AppState&)> scheduleStartupWork;
    std::function<void(AppState&)> startLocaleRefresh;

    // The desktop: the real clock, QSettingsStore, libsecret, PulseAudio (reached on first
    // need), the on-device language model on llama (correction and translation share it),
    // the Linux speech port, CLD2 for languages, QLocale's UI languages, QNetworkInformation
    // for the network path. Without a data folder, no on-device model and no translation.
    static AppServices linuxDesktop();
    // For tests: a ManualClock, in-memory settings and no settings suite, a simulated secret
    // store, audio backend, language model, speech service and translation engine; CLD2, the
    // real transcript store and model loader; preferred languages {"ja-JP"}; no network path
    // source.
    static AppServices simulated();

    // QLocale::system().uiLanguages() as plain strings.
    static std::vector<std::string> systemPreferredLanguages();

    static std::shared_ptr<LocalWhisperProvider> defaultLocalModelLoader(
        const std::optional<std::filesystem::path>& modelPath, const std::string& variant);
};

}  // namespace velory::app
