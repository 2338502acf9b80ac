#include "VeloryCore/domain/DataDisclosure.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

using D = DataDisclosure::Destination;

struct Row {
    const char* name;
    TranscriptionBackend::Value backend;
    bool localFallback, ownKey, openAIKey, cloudCorrection;
    DataDisclosure expected;
};

const Row kRows[] = {
    {"proxy, nothing else", TranscriptionBackend::proxy, false, false, false, false,
     {{D::zemProxy, D::groq, D::cloudflareWorkersAI}, {}, false, false}},
    {"proxy, OpenAI key without own Groq key", TranscriptionBackend::proxy, false, false, true, false,
     {{D::zemProxy, D::groq, D::cloudflareWorkersAI}, {}, false, false}},
    {"proxy, own Groq key only", TranscriptionBackend::proxy, false, true, false, false,
     {{D::zemProxy, D::groq, D::cloudflareWorkersAI}, {}, false, true}},
    {"proxy, both keys", TranscriptionBackend::proxy, false, true, true, false,
     {{D::zemProxy, D::groq, D::cloudflareWorkersAI, D::openAI}, {}, false, true}},
    {"proxy, fall-back and cloud correction", TranscriptionBackend::proxy, true, false, false, true,
     {{D::zemProxy, D::groq, D::cloudflareWorkersAI}, {D::zemProxy, D::groq}, true, false}},
    {"cloud, nothing else", TranscriptionBackend::cloud, false, false, false, false, {{D::groq}, {}, false, false}},
    {"cloud, OpenAI key", TranscriptionBackend::cloud, false, false, true, false,
     {{D::groq, D::openAI}, {}, false, false}},
    {"cloud, own key does not make a proxy fall-back", TranscriptionBackend::cloud, true, true, false, true,
     {{D::groq}, {D::groq}, true, false}},
    {"local, nothing", TranscriptionBackend::local, false, false, false, false, {{}, {}, std::nullopt, false}},
    {"local, switches and keys set", TranscriptionBackend::local, true, true, true, false,
     {{}, {}, std::nullopt, false}},
    {"local, cloud correction", TranscriptionBackend::local, false, false, false, true,
     {{}, {D::groq}, std::nullopt, false}},
};

TEST(DataDisclosure, DisclosesTheServicesOfEachBackendInOrder) {
    for (const auto& row : kRows) {
        const auto got =
            DataDisclosure::disclosure(row.backend, row.localFallback, row.ownKey, row.openAIKey, row.cloudCorrection);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(got.audio, row.expected.audio);
        EXPECT_EQ(got.text, row.expected.text);
        EXPECT_EQ(got.offlineFallsBackToLocal, row.expected.offlineFallsBackToLocal);
        EXPECT_EQ(got.proxyFallsBackToOwnKey, row.expected.proxyFallsBackToOwnKey);
        EXPECT_EQ(got, row.expected);
    }
}

TEST(DataDisclosure, EqualityDistinguishesAbsentFromFalseAndOrder) {
    const DataDisclosure base{{D::groq, D::openAI}, {}, false, false};
    DataDisclosure absent = base;
    absent.offlineFallsBackToLocal.reset();
    EXPECT_NE(base, absent);
    DataDisclosure reordered = base;
    reordered.audio = {D::openAI, D::groq};
    EXPECT_NE(base, reordered);
    DataDisclosure owned = base;
    owned.proxyFallsBackToOwnKey = true;
    EXPECT_NE(base, owned);
    EXPECT_EQ(base, (DataDisclosure{{D::groq, D::openAI}, {}, false, false}));
}

}  // namespace
}  // namespace velory
