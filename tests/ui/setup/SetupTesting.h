// Shared by the setup window's tests: an AppState over simulated services with a real
// settings file and models folder, the desktop fakes the setup view asks (Accessibility
// trust, the microphone permission, the settings link, the URL opener), and a loopback
// model hub serving the tiny Whisper model. The on-device model is never really loaded: the
// loader only counts the loads the offline fall-back starts.
#pragma once

#include <cstdlib>

#include "velory/app/AppState.h"
#include "velory/platform/AccessibilityTrust.h"
#include "velory/setup/SetupView.h"

#include "VeloryCore/transcription/ModelManager.h"
#include "tests/app/AppStateTesting.h"
#include "tests/app/EventLoopWaiting.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fakes/app/RecordingSettingsLink.h"
#include "tests/fakes/app/RecordingUrlOpener.h"
#include "tests/fixtures/ModelHubServer.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <QCoreApplication>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace velory::app::test {

inline constexpr const char* kTinyVariant = "openai_whisper-tiny";

inline const std::string& tinyModelBytes() {
    static const std::string bytes = velory::test::TinyWhisperModel::bytes({});
    return bytes;
}

// The trust port with a count of its reads, so a test can wait for a poll to have looked.
class CountingTrust final : public AccessibilityTrust {
public:
    bool isTrusted() override {
        ++reads;
        return trusted;
    }
    void requestTrust() override { ++requests; }
    bool promptsForTrust() const override { return prompts; }
    bool trusted = true;
    bool prompts = false;  // as the portal's consent in a Wayland session
    int reads = 0;
    int requests = 0;
};

class SetupRig {
public:
    // `proxyService`: whether this build names a proxy service (a loopback address that is
    // never called); its mode can be chosen only then. Read once per process.
    explicit SetupRig(bool proxyService = true) {
        if (proxyService) ::setenv("VELORY_PROXY_BASE_URL", "http://127.0.0.1:9", 1);
        app.useSettingsFile();
        app.services.desktop.microphonePermission = microphone;
        app.services.modelDownloader = ModelDownloader(hub.baseUrl(), {{"tiny", "ggml-tiny.bin", std::nullopt}});
        app.services.loadLocalModel = [loads = loads](const std::optional<std::filesystem::path>&, const std::string&) {
            ++*loads;
            return std::shared_ptr<LocalWhisperProvider>();
        };
        app.settings().set("whisperModelVariant", std::string(kTinyVariant));
        microphone->authorization = MicrophoneAuthorization::authorized;
    }
    // Lets the work the views started finish, so no coroutine is left waiting on a future.
    ~SetupRig() {
        view.reset();
        app.services.pool->waitForDone();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    AppState& start(TranscriptionMode mode) {
        AppState& state = app.start();
        state.setSelectedMode(mode);
        return state;
    }
    AppState& state() { return *app.state; }

    // A shown view, as the window manager would show it.
    SetupView& open() {
        view = std::make_unique<SetupView>(state(), trust, &opener, &settingsLink);
        view->show();
        return *view;
    }

    // The tiny model in the models folder, as a finished download leaves it.
    void putModelOnDisk(const std::string& variant = kTinyVariant) {
        const auto folder = *app.services.modelsDirectory / variant;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "ggml-tiny.bin", std::ios::binary) << tinyModelBytes();
        state().modelManager()->refreshDownloadStatus();
        QCoreApplication::processEvents();
    }

    TestApp app;
    velory::test::ModelHubServer hub;
    CountingTrust trust;
    std::shared_ptr<velory::test::FakeMicrophonePermission> microphone =
        std::make_shared<velory::test::FakeMicrophonePermission>();
    velory::test::RecordingSettingsLink settingsLink;
    velory::test::RecordingUrlOpener opener;
    std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<SetupView> view;
};

}  // namespace velory::app::test
