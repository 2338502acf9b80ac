/*
 * Checks how a transcription mode is read from text along two roads, the raw-value parser and the
 * stored-value reader, and that each listed mode survives a round trip through its raw text.
 */
#include "velory/app/TranscriptionMode.h"

#include <gtest/gtest.h>

namespace velory::app {
namespace {

TEST(TranscriptionMode, RawValuesAndTheStoredForm) {
    struct Case {
        std::string text;
        std::optional<TranscriptionMode::Value> fromRaw;
        TranscriptionMode::Value fromStored;
    };
    // Matching is case-sensitive: "Local" and the empty text give no raw value, yet the stored
    // form answers proxy for both, so an unreadable setting still yields a usable mode.
    for (const Case& c : std::vector<Case>{{"proxy", TranscriptionMode::proxy, TranscriptionMode::proxy},
                                           {"cloud", TranscriptionMode::cloud, TranscriptionMode::cloud},
                                           {"local", TranscriptionMode::local, TranscriptionMode::local},
                                           {"Local", std::nullopt, TranscriptionMode::proxy},
                                           {"", std::nullopt, TranscriptionMode::proxy}}) {
        const auto parsed = TranscriptionMode::fromRawValue(c.text);
        EXPECT_EQ(parsed ? std::optional(parsed->value) : std::nullopt, c.fromRaw) << c.text;
        EXPECT_EQ(TranscriptionMode(TranscriptionBackend::fromStoredValue(c.text)).value, c.fromStored) << c.text;
    }
    // Walks the type's own list, so a mode added there is checked too.
    for (auto mode : TranscriptionMode::allCases)
        EXPECT_EQ(TranscriptionMode::fromRawValue(TranscriptionMode(mode).rawValue())->value, mode);
    // No translator in tests: the key comes back as itself.
    EXPECT_EQ(TranscriptionMode(TranscriptionMode::local).displayName(), QStringLiteral("general.mode_local"));
}

}  // namespace
}  // namespace velory::app
