#include "VeloryCore/domain/TranscriptionBackend.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace velory {
namespace {

TEST(TranscriptionBackend, StoredValueParsesExactlyAndFallsBackToProxy) {
    struct Row {
        std::optional<std::string_view> stored;
        TranscriptionBackend::Value expected;
    } rows[] = {
        {"cloud", TranscriptionBackend::cloud},
        {"local", TranscriptionBackend::local},
        {"proxy", TranscriptionBackend::proxy},
        {"Cloud", TranscriptionBackend::proxy},
        {"LOCAL", TranscriptionBackend::proxy},
        {"cloud ", TranscriptionBackend::proxy},
        {"", TranscriptionBackend::proxy},
        {std::nullopt, TranscriptionBackend::proxy},
        {"groq", TranscriptionBackend::proxy},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TranscriptionBackend::fromStoredValue(row.stored), row.expected)
            << (row.stored ? *row.stored : "<absent>");
}

TEST(TranscriptionBackend, RawValueRoundTripsThroughTheStoredForm) {
    ASSERT_EQ(TranscriptionBackend::allCases.size(), 3u);
    const char* names[] = {"proxy", "cloud", "local"};
    for (std::size_t i = 0; i < TranscriptionBackend::allCases.size(); ++i) {
        const TranscriptionBackend backend = TranscriptionBackend::allCases[i];
        EXPECT_EQ(backend.rawValue(), names[i]);
        EXPECT_EQ(TranscriptionBackend::fromStoredValue(backend.rawValue()), backend);
    }
}

}  // namespace
}  // namespace velory
