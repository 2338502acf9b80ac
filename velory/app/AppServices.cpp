#include "velory/app/AppServices.h"

#include "velory/translation/LanguageSettingsLink.h"
#include "velory/tasks/PoolTask.h"
#include "velory/platform/QSettingsStore.h"
#include "velory/platform/qt/QtNetworkReachability.h"
#include "velory/platform/secret/LibsecretSecretStore.h"
#include "velory/platform/simulated/SimulatedSecretStore.h"

#include "VeloryCore/correction/LanguageModelManager.h"
#include "VeloryCore/platform/cld2/Cld2LanguageDetector.h"
#include "VeloryCore/platform/linux/LinuxLanguageModelService.h"
#include "VeloryCore/platform/linux/LinuxTranslationBackend.h"
#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/platform/llama/LlamaLanguageModelService.h"
#include "VeloryCore/platform/llama/LlamaTranslationBackend.h"
#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/platform/simulated/SimulatedLanguageModelService.h"
#include "VeloryCore/platform/simulated/SimulatedTranslationBackend.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/ModelStorage.h"
#include "VeloryCore/support/SettingsStore.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"

#include <QLocale>
#include <QThread>

#include <algorithm>

namespace velory::app {
namespace {

std::shared_ptr<QThreadPool> makePool() {
    std::shared_ptr<QThreadPool> pool(new QThreadPool, [](QThreadPool* drained) {
        finishPoolWork(*drained);
        delete drained;
    });
    // Loads, downloads and store calls block; a few at once is plenty.
    pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    return pool;
}

// The on-device language model: llama running the manager's selected file, for correction
// and for translation alike. One block, so the service and the translation backend go
// before the engine and the manager they use, and the settings they read stay until all
// are gone.
struct OnDeviceLanguageModel {
    explicit OnDeviceLanguageModel(std::shared_ptr<SettingsStore> store)
        : settings(std::move(store)),
          manager(*settings),
          engine(std::make_shared<LlamaEngine>()),
          service(engine, manager),
          translation(engine, manager, LanguageSettingsLink::address().toStdString()) {}

    std::shared_ptr<SettingsStore> settings;
    LanguageModelManager manager;
    std::shared_ptr<LlamaEngine> engine;
    LlamaLanguageModelService service;
    LlamaTranslationBackend translation;
};

void addLanguageModel(AppServices& services) {
    try {
        auto onDevice = std::make_shared<OnDeviceLanguageModel>(services.settings);
        services.languageModels = std::shared_ptr<LanguageModelManager>(onDevice, &onDevice->manager);
        services.languageModel = std::shared_ptr<LanguageModelService>(onDevice, &onDevice->service);
        services.translation = std::shared_ptr<TranslationBackend>(onDevice, &onDevice->translation);
    } catch (const ModelStorageError& error) {
        // Without a data folder there is nowhere to keep a model: correction stays in the
        // cloud and translation is unavailable.
        log::logger("AppServices")->warn("No on-device language model: {}", error.what());
        services.languageModel = std::make_shared<LinuxLanguageModelService>();
        services.translation = std::make_shared<LinuxTranslationBackend>();
    }
}

}  // namespace

std::vector<std::string> AppServices::systemPreferredLanguages() {
    std::vector<std::string> languages;
    for (const QString& language : QLocale::system().uiLanguages()) languages.push_back(language.toStdString());
    return languages;
}

std::shared_ptr<LocalWhisperProvider> AppServices::defaultLocalModelLoader(
    const std::optional<std::filesystem::path>& modelPath, const std::string& variant) {
    auto provider = std::make_shared<LocalWhisperProvider>(modelPath);
    provider->loadModel(variant);
    return provider;
}

AppServices AppServices::linuxDesktop() {
    AppServices services;
    services.clock = std::shared_ptr<Clock>(&Clock::system(), [](Clock*) {});
    services.settings = std::make_shared<QSettingsStore>();
    services.openSettingsSuite = [](const std::string& suite) { return QSettingsStore::openSuite(suite); };
    services.secrets = std::make_shared<LibsecretSecretStore>();
    // The backend connects on its own thread, and again whenever the server comes back.
    services.audio =
        std::make_shared<PulseAudioBackend>("velory", Clock::system(), PulseAudioBackend::Start::inBackground);
    addLanguageModel(services);
    services.languageDetector = std::make_shared<Cld2LanguageDetector>();
    services.speechRecognition = std::make_shared<LinuxSpeechRecognitionService>();
    services.openTranscriptStore = [](Clock& clock) { return std::make_unique<TranscriptStore>(clock); };
    services.loadLocalModel = &AppServices::defaultLocalModelLoader;
    services.preferredLanguages = systemPreferredLanguages();
    services.makeNetworkReachability = [] { return std::make_unique<qt::QtNetworkReachability>(); };
    services.pool = makePool();
    services.taskClock = std::make_shared<TaskClock>(*services.clock);
    return services;
}

AppServices AppServices::simulated() {
    AppServices services;
    services.clock = std::make_shared<ManualClock>();
    services.settings = std::make_shared<InMemorySettingsStore>();
    services.openSettingsSuite = [](const std::string&) { return std::unique_ptr<SettingsStore>(); };
    services.secrets = std::make_shared<SimulatedSecretStore>();
    services.audio = std::make_shared<SimulatedAudioBackend>();
    services.languageModel = std::make_shared<SimulatedLanguageModelService>();
    services.languageDetector = std::make_shared<Cld2LanguageDetector>();
    services.translation = SimulatedTranslationBackend::make();
    services.speechRecognition = std::make_shared<SimulatedSpeechRecognitionService>();
    services.openTranscriptStore = [](Clock& clock) { return std::make_unique<TranscriptStore>(clock); };
    services.loadLocalModel = &AppServices::defaultLocalModelLoader;
    services.preferredLanguages = {"ja-JP"};
    services.pool = makePool();
    services.taskClock = std::make_shared<TaskClock>(*services.clock);
    return services;
}

}  // namespace velory::app
