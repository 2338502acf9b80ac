#include "VeloryCore/transcription/LiveEngineOptions.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

using Reason = LiveEngineOption::UnavailableReason;
using Kind = LiveEngineKind;

LiveEngineOption available(Kind::Value kind) { return {.kind = kind, .isAvailable = true, .unavailableReason = {}}; }
LiveEngineOption unavailable(Kind::Value kind, Reason::Value reason) {
    return {.kind = kind, .isAvailable = false, .unavailableReason = Reason(reason)};
}

TEST(LiveEngineAvailability, OptionsForEveryCombinationOfInputs) {
    for (bool macOS26 : {false, true}) {
        for (bool asset : {false, true}) {
            for (bool online : {false, true}) {
                for (bool localModel : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "macOS26=" << macOS26 << " asset=" << asset
                                                    << " online=" << online << " localModel=" << localModel);
                    const auto options = LiveEngineAvailability::options(macOS26, asset, online, localModel);
                    ASSERT_EQ(options.size(), 2u);
                    EXPECT_EQ(options[0], !macOS26 ? unavailable(Kind::appleNative, Reason::requiresMacOS26)
                                          : !asset ? unavailable(Kind::appleNative, Reason::speechAssetNotInstalled)
                                                   : available(Kind::appleNative));
                    EXPECT_EQ(options[1], online || localModel
                                              ? available(Kind::whisperChunked)
                                              : unavailable(Kind::whisperChunked, Reason::offlineAndNoLocalModel));
                    for (const auto& option : options)
                        EXPECT_EQ(option.isAvailable, !option.unavailableReason.has_value());
                }
            }
        }
    }
}

TEST(LiveEngineAvailability, NamedSituations) {
    struct Row {
        const char* name;
        bool macOS26, asset, online, localModel;
        LiveEngineOption native, chunked;
    } rows[] = {
        {"older system, online", false, false, true, false,
         unavailable(Kind::appleNative, Reason::requiresMacOS26), available(Kind::whisperChunked)},
        {"older system with an asset claimed", false, true, true, false,
         unavailable(Kind::appleNative, Reason::requiresMacOS26), available(Kind::whisperChunked)},
        {"new system, asset missing, offline, no model", true, false, false, false,
         unavailable(Kind::appleNative, Reason::speechAssetNotInstalled),
         unavailable(Kind::whisperChunked, Reason::offlineAndNoLocalModel)},
        {"offline with a downloaded model", true, true, false, true, available(Kind::appleNative),
         available(Kind::whisperChunked)},
    };
    for (const auto& row : rows) {
        const auto options = LiveEngineAvailability::options(row.macOS26, row.asset, row.online, row.localModel);
        EXPECT_EQ(options, (std::vector<LiveEngineOption>{row.native, row.chunked})) << row.name;
    }
}

TEST(LiveEngineAvailability, ResolvePrefersAnAvailableChoiceThenTheFirstAvailable) {
    const auto both = std::vector{available(Kind::appleNative), available(Kind::whisperChunked)};
    const auto chunkedOnly = std::vector{unavailable(Kind::appleNative, Reason::requiresMacOS26),
                                         available(Kind::whisperChunked)};
    const auto nativeOnly = std::vector{available(Kind::appleNative),
                                        unavailable(Kind::whisperChunked, Reason::offlineAndNoLocalModel)};
    const auto none = std::vector{unavailable(Kind::appleNative, Reason::speechAssetNotInstalled),
                                  unavailable(Kind::whisperChunked, Reason::offlineAndNoLocalModel)};
    const auto chunkedListedFirst = std::vector{available(Kind::whisperChunked), available(Kind::appleNative)};
    const auto onlyNativeListed = std::vector{available(Kind::appleNative)};

    struct Row {
        const char* name;
        std::optional<LiveEngineKind> preferred;
        std::vector<LiveEngineOption> options;
        std::optional<LiveEngineKind> expected;
    } rows[] = {
        {"preferred and available", Kind::whisperChunked, both, Kind::whisperChunked},
        {"preferred native, only chunked available", Kind::appleNative, chunkedOnly, Kind::whisperChunked},
        {"preferred chunked, only native available", Kind::whisperChunked, nativeOnly, Kind::appleNative},
        {"nothing available", Kind::appleNative, none, std::nullopt},
        {"no preference: first available", std::nullopt, both, Kind::appleNative},
        {"no preference: list order decides", std::nullopt, chunkedListedFirst, Kind::whisperChunked},
        {"preferred kind not listed", Kind::whisperChunked, onlyNativeListed, Kind::appleNative},
        {"empty list", Kind::appleNative, {}, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto got = LiveEngineAvailability::resolve(row.preferred, row.options);
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.name;
        if (got) {
            EXPECT_EQ(*got, *row.expected) << row.name;
        }
    }
}

TEST(LiveEngineKind, RawValuesAreExactAndCaseSensitive) {
    ASSERT_EQ(Kind::allCases.size(), 2u);
    EXPECT_EQ(Kind(Kind::appleNative).rawValue(), "appleNative");
    EXPECT_EQ(Kind(Kind::whisperChunked).rawValue(), "whisperChunked");
    for (Kind::Value kind : Kind::allCases) EXPECT_EQ(Kind::fromRawValue(Kind(kind).rawValue()), kind);
    for (const char* text : {"applenative", "AppleNative", "APPLENATIVE", "WhisperChunked", "whisper_chunked", "", " appleNative"})
        EXPECT_FALSE(Kind::fromRawValue(text)) << text;
}

}  // namespace
}  // namespace velory
