// Shared set-up of the AppState tests: simulated services with real files underneath. Each
// TestApp has its own config and data folders (so the settings file, the transcript
// database and the models folder are real and fresh), a ManualClock, and the simulated
// secret store and audio backend, which tests replace when they test the real ones.
#pragma once

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/platform/QSettingsStore.h"
#include "velory/platform/simulated/SimulatedSecretStore.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/platform/simulated/SimulatedLanguageModelService.h"
#include "VeloryCore/storage/DictionaryEntry.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/support/Uuid.h"
#include "tests/app/EventLoopWaiting.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/TempDir.h"

#include <QCoreApplication>

#include <filesystem>
#include <memory>
#include <string>

namespace velory::app::test {

class TestApp {
public:
    TestApp()
        : config_("XDG_CONFIG_HOME", (folder_ / "config").string()),
          data_("XDG_DATA_HOME", (folder_ / "data").string()),
          services(AppServices::simulated()) {
        services.modelsDirectory = folder_ / "Models";
        services.keptRecordingFolder = folder_ / "cache" / "velory" / "kept";
    }

    // The settings on the real file in this app's config folder.
    void useSettingsFile() {
        services.settings = std::make_shared<QSettingsStore>();
        services.openSettingsSuite = [](const std::string& suite) { return QSettingsStore::openSuite(suite); };
    }

    AppState& start() {
        state = std::make_unique<AppState>(services);
        return *state;
    }
    void stop() { state.reset(); }

    ManualClock& clock() { return static_cast<ManualClock&>(*services.clock); }
    SettingsStore& settings() { return *services.settings; }
    SimulatedSecretStore& secrets() { return static_cast<SimulatedSecretStore&>(*services.secrets); }
    SimulatedAudioBackend& audio() { return static_cast<SimulatedAudioBackend&>(*services.audio); }
    SimulatedLanguageModelService& languageModel() {
        return static_cast<SimulatedLanguageModelService&>(*services.languageModel);
    }
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    velory::test::TempDir folder_;
    velory::test::ScopedEnvironment config_;
    velory::test::ScopedEnvironment data_;

public:
    AppServices services;
    std::unique_ptr<AppState> state;  // destroyed before the services
};

// A user-dictionary entry with a fresh id.
inline DictionaryEntry dictionaryEntry(std::string from, std::string to, bool enabled = true) {
    DictionaryEntry entry;
    entry.id = Uuid::random();
    entry.from = std::move(from);
    entry.to = std::move(to);
    entry.enabled = enabled;
    return entry;
}

}  // namespace velory::app::test
