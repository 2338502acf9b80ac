// The settings file: every value type reads back as itself from a new QSettings on the same
// file, hand-written lines read as text, and a settings suite opens only when its file is
// there.
#include "velory/platform/QSettingsStore.h"

#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velory::app {
namespace {

using Value = SettingsStore::Value;

class QSettingsStoreTest : public ::testing::Test {
protected:
    // The order of the two members matters: config_ takes its value from folder_.path(), so the
    // folder has to be built first, and it is also destroyed last, after the variable's scope has
    // ended.
    velory::test::TempDir folder_;
    velory::test::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().string()};
};

TEST_F(QSettingsStoreTest, TheFileIsInTheConfigFolder) {
    EXPECT_EQ(QSettingsStore::standardFile(), folder_.path() / "velory" / "velory.conf");
    EXPECT_EQ(QSettingsStore::suiteFile("com.zem.velory"), folder_.path() / "velory" / "com.zem.velory.conf");
    QSettingsStore store;
    // The path functions above just compute names. The file is looked for while the store is still
    // open, so set has to reach the disk without waiting for the store's destructor.
    store.set("k", true);
    EXPECT_TRUE(std::filesystem::is_regular_file(QSettingsStore::standardFile()));
}

TEST_F(QSettingsStoreTest, EveryValueReadsBackWithItsType) {
    // Texts that look like a bool, a number or a JSON list must come back as strings, and 2.0 as a
    // double. The big count is 2^53 + 1, which a double cannot hold: a detour through one would
    // return a number that is 1 lower.
    const std::vector<std::pair<std::string, Value>> values{
        {"flag", Value{false}},
        {"count", Value{std::int64_t{-42}}},
        {"big", Value{std::int64_t{9'007'199'254'740'993}}},
        {"ratio", Value{2.0}},
        {"textTrue", Value{std::string("true")}},
        {"textNumber", Value{std::string("12")}},
        {"textJson", Value{std::string("[\"a\"]")}},
        {"empty", Value{std::string()}},
        {"japanese", Value{std::string("こんにちは、世界。\n二行目")}},
        {"list", Value{std::vector<std::string>{"ja-JP", "", "en=US"}}},
        {"key with spaces=and/slash", Value{std::string("v")}},
    };
    {
        // The block destroys the writing store before the second one opens the file.
        QSettingsStore store;
        for (const auto& [key, value] : values) store.setValue(key, value);
        store.set("removed", std::string("x"));
        store.remove("removed");
    }
    QSettingsStore reopened;
    for (const auto& [key, value] : values) EXPECT_EQ(reopened.value(key), value) << key;
    EXPECT_FALSE(reopened.contains("removed"));
    // Text stored through setValue stays text, even when it spells a bool.
    EXPECT_EQ(reopened.get<bool>("textTrue"), std::nullopt);
}

TEST_F(QSettingsStoreTest, HandWrittenLinesAndSuites) {
    EXPECT_EQ(QSettingsStore::openSuite("com.zem.velory"), nullptr) << "no file, no suite";
    EXPECT_FALSE(std::filesystem::exists(QSettingsStore::suiteFile("com.zem.velory"))) << "nothing is created";
    EXPECT_EQ(QSettingsStore::openSuite("../velory"), nullptr);

    // The refused openSuite calls left no folder behind, and an ofstream cannot create one.
    std::filesystem::create_directories(QSettingsStore::settingsFolder());
    // The temporary stream is closed at the end of this statement, so the lines are on disk before
    // the suite is opened.
    std::ofstream(QSettingsStore::suiteFile("com.zem.velory")) << "# old\ntranscriptionMode=cloud\nhasCompletedSetup=true\n"
                                                                 << "launchAtLogin = false\nbroken line\n";
    auto suite = QSettingsStore::openSuite("com.zem.velory");
    ASSERT_NE(suite, nullptr);
    EXPECT_EQ(suite->get<std::string>("transcriptionMode"), "cloud");
    // A bare true in a hand-written file does convert to a bool, unlike the stored string "true"
    // in the test above.
    EXPECT_EQ(suite->get<bool>("hasCompletedSetup"), true);
    EXPECT_EQ(suite->get<bool>("launchAtLogin"), false);
    // A line without an equals sign yields no key and does not stop the others from being read.
    EXPECT_FALSE(suite->contains("broken line"));
}

}  // namespace
}  // namespace velory::app
