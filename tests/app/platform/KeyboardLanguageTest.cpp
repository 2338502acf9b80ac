/*
 * Checks how a keyboard layout name becomes a language code. Each case puts a layout name into a
 * fake keyboard, asks it for the current language and compares the answer. A bracketed variant is
 * ignored, while an unknown, empty or absent name gives no language.
 */
#include "tests/fakes/app/FakeDesktop.h"
#include "velory/platform/KeyboardLanguage.h"

#include <gtest/gtest.h>

#include <string>

namespace velory::app {
namespace {

// An absent layout means no name was available, which differs from an empty name; both must yield
// no language.
struct LayoutCase {
    std::optional<QString> layout;
    std::optional<QString> language;
};

class KeyboardLanguageTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(KeyboardLanguageTest, TheLanguageBeforeTheBracketGivesItsCode) {
    test::FakeKeyboardLanguage keyboard;
    keyboard.layout = GetParam().layout;
    EXPECT_EQ(keyboard.currentKeyboardLanguage(), GetParam().language)
        << GetParam().layout.value_or(QStringLiteral("<none>")).toStdString();
}

// Tests are named by index because layout names hold spaces and brackets, which GoogleTest does
// not allow in test names.
INSTANTIATE_TEST_SUITE_P(
    GroupNames, KeyboardLanguageTest,
    ::testing::Values(LayoutCase{QStringLiteral("Japanese"), QStringLiteral("ja")},
                      LayoutCase{QStringLiteral("Portuguese (Brazil)"), QStringLiteral("pt")},
                      LayoutCase{QStringLiteral("English (US)"), QStringLiteral("en")},
                      LayoutCase{QStringLiteral("English (UK, extended, with Win keys)"), QStringLiteral("en")},
                      LayoutCase{QStringLiteral("Chinese"), QStringLiteral("zh")},
                      LayoutCase{QStringLiteral("German"), QStringLiteral("de")},
                      LayoutCase{QStringLiteral("Klingon-ish (custom)"), std::nullopt},
                      LayoutCase{QStringLiteral(""), std::nullopt},
                      LayoutCase{QStringLiteral(" (US)"), std::nullopt},
                      LayoutCase{std::nullopt, std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace velory::app
