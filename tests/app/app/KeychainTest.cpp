// The credential operations and AppState's credential setters against a store that
// refuses, which the real keyring cannot be made to do: the field keeps the new key, both
// error lines are logged, the previous key stays stored, and no key shows anywhere.
#include "velory/app/Keychain.h"

#include "tests/app/AppStateTesting.h"

#include "VeloryCore/support/Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velory::app {
namespace {

using test::TestApp;

// Turns text into the raw bytes the store holds, without a terminating zero.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The status goes into the text as given, sign included, and stays readable as a number through
// status().
TEST(KeychainError, DescriptionsAndStatus) {
    EXPECT_STREQ(KeychainError::unexpectedStatus(-25293).what(), "Keychain error: -25293");
    EXPECT_EQ(KeychainError::unexpectedStatus(2).status(), 2);
    EXPECT_EQ(KeychainError::unexpectedStatus(2).kind(), KeychainError::Kind::unexpectedStatus);
    EXPECT_STREQ(KeychainError::duplicateItem().what(), "Keychain item already exists.");
    EXPECT_STREQ(KeychainError::itemNotFound().what(), "Keychain item not found.");
}

// Save, delete and load run through one handler, so each must turn the store's refusal into the
// same error kind and pass its code on unchanged.
TEST(Keychain, EveryStoreFailureIsUnexpectedStatusWithTheStoresCode) {
    SimulatedSecretStore store;
    store.refuseEverything(true);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { saveKeychainItem(store, kGroqAccount, bytes("k")); },
             [&] { deleteKeychainItem(store, kGroqAccount); },
             [&] { (void)loadKeychainItem(store, kGroqAccount); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.kind(), KeychainError::Kind::unexpectedStatus);
            EXPECT_EQ(error.status(), SimulatedSecretStore::kRefusedCode);
        }
    }
}

TEST(Keychain, ARefusedSaveKeepsTheFieldAndTheOldKeyAndLogsTwoLinesWithoutTheKey) {
    // Both keys contain "do_not_leak", so a single search finds either of them in a log line or in
    // the settings file.
    const std::string oldKey = "gsk_OLD_do_not_leak_0123456789abcdef";
    const std::string newKey = "gsk_NEW_do_not_leak_fedcba9876543210";
    TestApp app;
    // Comes before start(), so that the state runs with the settings file that is read back below.
    app.useSettingsFile();
    AppState& state = app.start();
    // Stored before the sink, the refusal and the signal counter are in place, so this save adds
    // nothing to what they record.
    state.setApiKey(oldKey);

    auto sink = std::make_shared<log::CaptureLogSink>();
    log::addSink(sink);
    app.secrets().refuseStores(1);
    int notices = 0;
    QObject::connect(&state, &AppState::apiKeyChanged, &state, [&] { ++notices; });
    state.setApiKey(newKey);
    // Detached before the checks, so the entries hold only what the refused save logged.
    log::removeSink(sink);

    EXPECT_EQ(state.apiKey(), newKey);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(app.secrets().items().at({std::string(kKeychainService), std::string(kGroqAccount)}), bytes(oldKey))
        << "a refused save must not lose the stored key";

    const auto entries = sink->entries();
    // An assertion, because the lines below index both entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].category, "Keychain");
    EXPECT_EQ(entries[0].message, "Keychain save failed: " + std::to_string(SimulatedSecretStore::kRefusedCode));
    EXPECT_EQ(entries[1].category, "AppState");
    // The prefix appears twice on purpose: AppState's own line begins with it, and so does the
    // text of the KeychainError appended to it.
    EXPECT_EQ(entries[1].message,
              "Keychain error: Keychain error: " + std::to_string(SimulatedSecretStore::kRefusedCode));
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.level, spdlog::level::err);
        EXPECT_EQ(entry.message.find("do_not_leak"), std::string::npos);
    }

    std::ifstream file(QSettingsStore::standardFile());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().find("do_not_leak"), std::string::npos) << "keys never go to the settings file";

    // The next launch reads the old key that stayed.
    app.stop();
    // A fresh start has to take the key from the store, so it shows the old one although the field
    // held the new one until the stop.
    EXPECT_EQ(app.start().apiKey(), oldKey);
}

// Setting an empty key takes the delete path. A refused delete logs one line, AppState's, where a
// refused save logs two.
TEST(Keychain, EachCredentialHasItsOwnErrorLine) {
    struct Case {
        // A pointer to the setter lets one loop body drive all three credentials.
        void (AppState::*set)(std::string);
        std::string line;
    };
    for (const Case& c : std::vector<Case>{{&AppState::setApiKey, "Keychain error: "},
                                           {&AppState::setOpenaiApiKey, "Keychain error (openai): "},
                                           {&AppState::setServiceKey, "Keychain error (service): "}}) {
        // A new app for each row, so a refusing store from one credential does not carry over to
        // the next.
        TestApp app;
        AppState& state = app.start();
        auto sink = std::make_shared<log::CaptureLogSink>();
        log::addSink(sink);
        app.secrets().refuseEverything(true);
        (state.*c.set)("");  // a refused delete is logged the same way
        log::removeSink(sink);
        const auto entries = sink->entries();
        ASSERT_EQ(entries.size(), 1u) << c.line;
        EXPECT_EQ(entries[0].message, c.line + "Keychain error: " + std::to_string(SimulatedSecretStore::kRefusedCode));
    }
}

// Storing and notifying follow different rules: each call writes to the store, even with an
// unchanged value, but the signal fires only when the field changes.
TEST(Keychain, TheSameKeyTwiceIsStoredTwiceAndNotifiedOnce) {
    TestApp app;
    AppState& state = app.start();
    // Taken as a baseline, so stores made during the start do not count towards the two.
    const int storesBefore = app.secrets().storeCount();
    int notices = 0;
    QObject::connect(&state, &AppState::openaiApiKeyChanged, &state, [&] { ++notices; });
    state.setOpenaiApiKey("sk-same");
    state.setOpenaiApiKey("sk-same");
    EXPECT_EQ(app.secrets().storeCount() - storesBefore, 2);
    EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace velory::app
