// ctest-labels: integration
// ctest-resource-lock: keyring
// The credentials in a real Secret Service: the private, unlocked gnome-keyring that
// scripts/test-session starts on its own bus, and no other (SecretServiceTesting.h).
#include "velory/platform/secret/LibsecretSecretStore.h"

#include "velory/app/Keychain.h"
#include "tests/app/SecretServiceTesting.h"
#include "tests/app/AppStateTesting.h"

#include "VeloryCore/support/Log.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velory::app {
namespace {

using test::TestApp;

// Copies the text byte for byte, without a terminator, so UTF-8 keys can be compared exactly with
// what the store returns.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The D-Bus object paths of the items with our service and that account.
std::vector<std::string> itemPaths(const std::string& account) {
    // The table has no destroy functions and only borrows its strings, so account must outlive the
    // search and the unref below frees the table alone.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    // The casts only satisfy GLib's untyped pointers. g_str_hash and g_str_equal read up to a NUL,
    // so the constants passed here must be NUL-terminated.
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kKeychainService.data()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL the search would stop at one match and a duplicate item would go
    // unnoticed. The null schema leaves the match to the two attributes.
    GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    std::vector<std::string> paths;
    // Each path is copied into a std::string here, because the proxy that owns it is released with
    // the list.
    for (GList* it = items; it; it = it->next) paths.push_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(it->data)));
    g_list_free_full(items, g_object_unref);
    // Accepts a null error, so success and failure share this cleanup; a failed search gives no
    // paths.
    g_clear_error(&error);
    g_hash_table_unref(attributes);
    return paths;
}

// Each test starts with the three accounts empty and with a sink that captures log entries from
// then on.
class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first, since the deletes below act on whichever keyring the session bus
        // offers.
        VELORY_REQUIRE_PRIVATE_SECRET_SERVICE();
        // Clears leftovers of earlier tests before the sink is added, so this cleanup logs nothing
        // into it.
        for (auto account : {kGroqAccount, kOpenAIAccount, kServiceKeyAccount}) deleteKeychainItem(store_, account);
        sink_ = std::make_shared<log::CaptureLogSink>();
        log::addSink(sink_);
    }
    void TearDown() override {
        // TearDown also runs when SetUp ended early, and sink_ is still null then.
        if (sink_) log::removeSink(sink_);
    }

    // An app on the real keyring and a real settings file.
    void useKeyring(TestApp& app) {
        // The app gets its own store object; store_ reaches the same keyring, so the tests can
        // check through it what the app wrote.
        app.services.secrets = std::make_shared<LibsecretSecretStore>();
        app.useSettingsFile();
    }

    LibsecretSecretStore store_;
    std::shared_ptr<log::CaptureLogSink> sink_;
};

TEST_F(KeyringTest, KeysRoundTripAndTheAccountsAreIndependent) {
    const std::string groq = "gsk_ключ_鍵_🔑";
    const std::string openai = "sk-proj-ümlaut";
    const std::string service = "vl_サービス";
    // All three are saved before any is read, so an account that overwrote another would show up.
    saveKeychainItem(store_, kGroqAccount, bytes(groq));
    saveKeychainItem(store_, kOpenAIAccount, bytes(openai));
    saveKeychainItem(store_, kServiceKeyAccount, bytes(service));
    EXPECT_EQ(loadKeychainItem(store_, kGroqAccount), bytes(groq));
    EXPECT_EQ(loadKeychainItem(store_, kOpenAIAccount), bytes(openai));
    EXPECT_EQ(loadKeychainItem(store_, kServiceKeyAccount), bytes(service));

    deleteKeychainItem(store_, kOpenAIAccount);
    EXPECT_EQ(loadKeychainItem(store_, kOpenAIAccount), std::nullopt);
    EXPECT_EQ(loadKeychainItem(store_, kGroqAccount), bytes(groq));
    EXPECT_EQ(loadKeychainItem(store_, kServiceKeyAccount), bytes(service));
}

TEST_F(KeyringTest, ANewKeyReplacesTheItemInPlace) {
    saveKeychainItem(store_, kGroqAccount, bytes("gsk_first"));
    const auto before = itemPaths(std::string(kGroqAccount));
    // Stops here if nothing was found; otherwise two empty lists would compare equal below.
    ASSERT_EQ(before.size(), 1u);
    saveKeychainItem(store_, kGroqAccount, bytes("gsk_second"));
    // The same object path means the item was updated, not deleted and created anew.
    EXPECT_EQ(itemPaths(std::string(kGroqAccount)), before);
    EXPECT_EQ(loadKeychainItem(store_, kGroqAccount), bytes("gsk_second"));
}

TEST_F(KeyringTest, AnEmptyKeyDeletesAndADeleteWithNoItemIsQuiet) {
    TestApp app;
    useKeyring(app);
    AppState& state = app.start();
    state.setApiKey("gsk_soon_gone");
    EXPECT_EQ(loadKeychainItem(store_, kGroqAccount), bytes("gsk_soon_gone"));
    state.setApiKey("");
    EXPECT_EQ(loadKeychainItem(store_, kGroqAccount), std::nullopt);
    EXPECT_TRUE(itemPaths(std::string(kGroqAccount)).empty());

    // Drops whatever start-up and the earlier calls logged, so only the next two deletes are
    // judged. The first account was just emptied, the second never had an item.
    sink_->clear();
    state.setApiKey("");  // nothing to delete now
    state.setOpenaiApiKey("");
    EXPECT_TRUE(sink_->entries().empty());
}

TEST_F(KeyringTest, StartUpReadsTheKeysDeletesAnEmptyOneAndLeavesBytesThatAreNotText) {
    // The items are stored before the app starts, because start-up is when it reads them.
    saveKeychainItem(store_, kServiceKeyAccount, bytes("vl_service_key"));
    // Saving no bytes at this level leaves an item with an empty secret, unlike setApiKey(""),
    // which deletes.
    saveKeychainItem(store_, kGroqAccount, {});
    // 0xff and 0xfe never occur in UTF-8, so this cannot be decoded as text.
    const std::vector<std::uint8_t> notUtf8{'s', 'k', 0xff, 0xfe, 0x80};
    saveKeychainItem(store_, kOpenAIAccount, notUtf8);

    TestApp app;
    useKeyring(app);
    AppState& state = app.start();
    EXPECT_EQ(state.serviceKey(), "vl_service_key");
    EXPECT_EQ(state.apiKey(), "");
    // Undecodable bytes look like an empty key to the app, yet the item must survive, unlike the
    // truly empty one.
    EXPECT_EQ(state.openaiApiKey(), "");
    EXPECT_EQ(loadKeychainItem(store_, kServiceKeyAccount), bytes("vl_service_key"));
    EXPECT_EQ(loadKeychainItem(store_, kGroqAccount), std::nullopt) << "a stored empty key is deleted";
    EXPECT_EQ(loadKeychainItem(store_, kOpenAIAccount), notUtf8) << "bytes that are not text stay untouched";

    // Keys never reach the settings file.
    std::ifstream file(QSettingsStore::standardFile());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().find("vl_service_key"), std::string::npos);
}

}  // namespace
}  // namespace velory::app
