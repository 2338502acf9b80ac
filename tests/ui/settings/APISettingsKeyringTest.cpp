// ctest-qt-platform: offscreen
// ctest-labels: integration
// ctest-resource-lock: keyring
// The API keys tab on a real Secret Service (the private, unlocked gnome-keyring of
// scripts/test-session): a saved key lands in the keyring, a new start reads it back and
// the tab shows only the mask. Runs on no other Secret Service (SecretServiceTesting.h).
#include "velory/settings/APISettingsView.h"

#include "velory/app/Keychain.h"
#include "velory/platform/secret/LibsecretSecretStore.h"
#include "tests/app/SecretServiceTesting.h"
#include "tests/ui/SettingsTesting.h"

#include "VeloryCore/support/Log.h"

#include <QLineEdit>
#include <gio/gio.h>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

std::optional<std::string> inKeyring(SecretStore& store, std::string_view account) {
    auto data = loadKeychainItem(store, account);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

TEST(APISettingsKeyring, ASavedKeyIsInTheKeyringAndComesBackAsTheMask) {
    VELORY_REQUIRE_PRIVATE_SECRET_SERVICE();
    LibsecretSecretStore keyring;
    for (auto account : {kGroqAccount, kOpenAIAccount, kServiceKeyAccount}) deleteKeychainItem(keyring, account);
    auto logs = std::make_shared<log::CaptureLogSink>();
    log::addSink(logs);
    const std::string key = "gsk_keyring_only_5d1e";
    {
        test::SettingsRig rig;
        rig.app.services.secrets = std::make_shared<LibsecretSecretStore>();
        AppState& state = rig.start();
        state.setSelectedMode(TranscriptionMode::cloud);
        APISettingsView view(state);
        view.show();
        view.groq().field->setText(QString::fromStdString("  " + key + "\n"));
        view.groq().status->button()->click();
        EXPECT_EQ(view.saveStatus().kind, SaveStatus::saved);
        EXPECT_EQ(inKeyring(keyring, kGroqAccount), key);
    }
    {
        test::SettingsRig rig;
        rig.app.services.secrets = std::make_shared<LibsecretSecretStore>();
        AppState& state = rig.start();
        EXPECT_EQ(state.apiKey(), key);
        state.setSelectedMode(TranscriptionMode::cloud);
        APISettingsView view(state);
        view.show();
        EXPECT_EQ(view.groq().field->text(), keyMask()) << "the field holds the mask, never the key";
    }
    EXPECT_FALSE(logs->contains(key));
    log::removeSink(logs);
    deleteKeychainItem(keyring, kGroqAccount);
}

}  // namespace
}  // namespace velory::app
