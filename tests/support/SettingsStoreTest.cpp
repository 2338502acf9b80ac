#include "VeloryCore/support/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velory {
namespace {

TEST(SettingsStore, TypedGetOfAnotherTypeGivesNoValue) {
    InMemorySettingsStore store;
    store.set("flag", true);
    store.set("count", 42);
    store.set("ratio", 0.25);
    store.set("name", "whisper-large-v3");
    store.set("list", std::vector<std::string>{"a", "b"});

    // Stored bools are not integers and integers are not bools: a flag written as 1 by an
    // older build must not read back as a count, nor a count as "on".
    EXPECT_FALSE(store.get<int>("flag"));
    EXPECT_FALSE(store.get<bool>("count"));
    EXPECT_FALSE(store.get<std::string>("count"));
    EXPECT_FALSE(store.get<std::int64_t>("ratio"));
    EXPECT_FALSE(store.get<bool>("name"));
    EXPECT_FALSE(store.get<std::vector<std::string>>("name"));
    EXPECT_FALSE(store.get<std::string>("list"));
    EXPECT_FALSE(store.get<std::string>("missing"));

    EXPECT_EQ(store.get<bool>("flag"), true);
    EXPECT_EQ(store.get<std::string>("name"), "whisper-large-v3");
    EXPECT_EQ(store.get<std::vector<std::string>>("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store.get<double>("ratio"), 0.25);
    // A whole number stored as an integer still reads as a floating-point setting.
    EXPECT_EQ(store.get<double>("count"), 42.0);
}

TEST(SettingsStore, IntegersOfEveryWidthShareOneStoredForm) {
    InMemorySettingsStore store;
    store.set("u8", std::uint8_t{200});
    store.set("i16", std::int16_t{-1234});
    store.set("u32", std::uint32_t{4'000'000'000u});
    store.set("i64", std::numeric_limits<std::int64_t>::min());

    EXPECT_EQ(store.get<std::uint8_t>("u8"), 200);
    EXPECT_EQ(store.get<int>("u8"), 200);
    EXPECT_EQ(store.get<std::int16_t>("i16"), -1234);
    EXPECT_EQ(store.get<long>("i16"), -1234);
    EXPECT_EQ(store.get<std::uint32_t>("u32"), 4'000'000'000u);
    EXPECT_EQ(store.get<std::int64_t>("u32"), 4'000'000'000);
    EXPECT_EQ(store.get<std::int64_t>("i64"), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(*store.value("u8")));
}

TEST(SettingsStore, SetReplacesAndRemoveForgets) {
    InMemorySettingsStore store;
    store.set("mode", "cloud");
    store.set("mode", 3);  // the type may change with the value
    EXPECT_FALSE(store.get<std::string>("mode"));
    EXPECT_EQ(store.get<int>("mode"), 3);
    EXPECT_TRUE(store.contains("mode"));
    store.remove("mode");
    EXPECT_FALSE(store.contains("mode"));
    EXPECT_FALSE(store.get<int>("mode"));
    store.remove("mode");  // removing a missing key is harmless
    store.set("", std::string("empty key"));
    EXPECT_EQ(store.get<std::string>(""), "empty key");
}

}  // namespace
}  // namespace velory
