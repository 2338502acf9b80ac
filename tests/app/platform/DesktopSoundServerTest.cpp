// ctest-labels: integration
// ctest-resource-lock: pulse
// AppState on the desktop's sound server: it starts when no server answers (a press then
// gets the capture's start error, a later press works once the server is there), and a
// stored microphone is found again by its source name on the test server's "testmic".
#include "tests/app/AppStateTesting.h"

#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "VeloryCore/audio/AudioInputDevice.h"
#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "tests/fixtures/PulseTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace velory::app {
namespace {

using test::TestApp;

std::shared_ptr<PulseAudioBackend> desktopAudio() {
    return std::make_shared<PulseAudioBackend>("velory-tests");
}

TEST(DesktopSoundServer, AppStateStartsWithoutASoundServerAndCapturesOnceOneAnswers) {
    const char* realServer = std::getenv("PULSE_SERVER");
    const std::optional<std::string> server = realServer ? std::optional<std::string>(realServer) : std::nullopt;
    velory::test::ScopedEnvironment noServer("PULSE_SERVER", "unix:/nonexistent/velory-no-server");

    TestApp app;
    auto audio = desktopAudio();
    app.services.audio = audio;
    app.settings().set("micDeviceUID", std::string("testmic"));
    AppState& state = app.start();
    EXPECT_FALSE(state.selectedMicDeviceID());
    EXPECT_EQ(app.settings().get<std::string>("micDeviceUID"), "testmic") << "kept for a later launch";
    EXPECT_TRUE(AudioInputDevice::availableDevices(*audio).empty());

    try {
        state.audioCapture().start();
        ADD_FAILURE() << "capture started without a server";
    } catch (const AudioCaptureError& error) {
        EXPECT_EQ(error.kind(), AudioCaptureError::engineStartFailed);
    }
    EXPECT_FALSE(state.audioCapture().isRecording());

    if (!server) GTEST_SKIP() << "no test sound server for the later press (PULSE_SERVER unset)";
    // The backend looks the server up again on each attempt: once it is named, the devices
    // arrive with a change notice and the next press records.
    std::mutex mutex;
    std::condition_variable changed;
    int changes = 0;
    const auto connection = audio->devicesChanged().connect([&] {
        std::lock_guard lock(mutex);
        ++changes;
        changed.notify_all();
    });
    ::setenv("PULSE_SERVER", server->c_str(), 1);
    for (int seen = 0; AudioInputDevice::availableDevices(*audio).empty();) {
        std::unique_lock lock(mutex);
        // Only a hang guard: each wait ends on a change notice.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return changes > seen; }));
        seen = changes;
    }
    audio->devicesChanged().disconnect(connection);
    state.audioCapture().start();
    EXPECT_TRUE(state.audioCapture().isRecording());
    state.audioCapture().stop();
}

TEST(DesktopSoundServer, AStoredMicrophoneIsFoundByItsSourceName) {
    if (!velory::test::pulseServerConfigured()) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
    TestApp app;
    auto audio = desktopAudio();
    app.services.audio = audio;
    app.useSettingsFile();
    app.settings().set("micDeviceUID", std::string("testmic"));
    AppState& state = app.start();
    const auto testmic = AudioInputDevice::deviceID(*audio, "testmic");
    ASSERT_TRUE(testmic);
    EXPECT_EQ(state.selectedMicDeviceID(), std::to_string(*testmic));
    EXPECT_EQ(app.settings().get<std::string>("micDeviceUID"), "testmic");

    state.setSelectedMicDeviceID("4294967295");  // no such source
    EXPECT_FALSE(app.settings().contains("micDeviceUID"));
    state.setSelectedMicDeviceID(std::to_string(*testmic));
    EXPECT_EQ(app.settings().get<std::string>("micDeviceUID"), "testmic");
}

}  // namespace
}  // namespace velory::app
