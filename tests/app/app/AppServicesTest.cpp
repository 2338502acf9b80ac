// ctest-labels: integration
// ctest-resource-lock: keyring
// The desktop's services as the application builds them: AppState starts on them with no
// sound server, keeps its settings in the standard file and its keys in the keyring. Needs
// the private Secret Service of scripts/test-session and runs on no other
// (SecretServiceTesting.h).
#include "velory/app/AppServices.h"

#include "velory/app/AppState.h"
#include "velory/app/Keychain.h"
#include "velory/translation/LanguageSettingsLink.h"
#include "velory/platform/QSettingsStore.h"
#include "VeloryCore/audio/AudioInputDevice.h"

#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "VeloryCore/correction/LanguageModelManager.h"
#include "VeloryCore/platform/LanguageModelService.h"
#include "VeloryCore/platform/TranslationBackend.h"
#include "tests/app/SecretServiceTesting.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

namespace velory::app {
namespace {

TEST(AppServices, TheDesktopStateStartsWithoutASoundServer) {
    VELORY_REQUIRE_PRIVATE_SECRET_SERVICE();
    velory::test::TempDir folder;
    velory::test::ScopedEnvironment config("XDG_CONFIG_HOME", (folder / "config").string());
    velory::test::ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").string());
    velory::test::ScopedEnvironment noServer("PULSE_SERVER", "unix:/nonexistent/velory-no-server");

    AppServices services = AppServices::linuxDesktop();
    // Correction on the device runs llama on a model kept beside the Whisper models; none is
    // downloaded in a fresh data folder.
    ASSERT_TRUE(services.languageModels);
    EXPECT_TRUE(services.languageModel->hasOnDeviceModel());
    EXPECT_EQ(services.languageModels->directory(), folder / "data" / "velory" / "LanguageModels");
    EXPECT_EQ(services.languageModels->state(services.languageModels->selectedVariant()),
              LanguageModelManager::FileState::absent);
    EXPECT_NE(services.languageModel->availability(), LanguageModelAvailability::available);
    // Translation runs on the same model; its language packs are our own settings tab.
    EXPECT_EQ(services.translation->isAvailable(),
              services.languageModel->availability() != LanguageModelAvailability::deviceNotEligible);
    EXPECT_EQ(services.translation->languagePackLocation(), LanguageSettingsLink::address().toStdString());
    {
        AppState state(services);
        EXPECT_TRUE(state.transcriptStore());
        EXPECT_TRUE(AudioInputDevice::availableDevices(*services.audio).empty());
        EXPECT_THROW(state.audioCapture().start(), AudioCaptureError);
        state.setServiceKey("vl_desktop_key");
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(QSettingsStore::standardFile()));
    EXPECT_EQ(loadKeychainItem(*services.secrets, kServiceKeyAccount),
              std::vector<std::uint8_t>({'v', 'l', '_', 'd', 'e', 's', 'k', 't', 'o', 'p', '_', 'k', 'e', 'y'}));
    deleteKeychainItem(*services.secrets, kServiceKeyAccount);
}

}  // namespace
}  // namespace velory::app
