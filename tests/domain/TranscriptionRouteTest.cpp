#include "VeloryCore/domain/TranscriptionRoute.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

using Route = TranscriptionRoute;

TEST(TranscriptionRoute, ResolvesEveryCombinationOfInputs) {
    // For each backend, every combination of the three switches against the expected route.
    for (bool ready : {false, true}) {
        for (bool fallback : {false, true}) {
            for (bool ownKey : {false, true}) {
                SCOPED_TRACE(testing::Message() << "ready=" << ready << " fallback=" << fallback << " ownKey=" << ownKey);
                const bool local = ready && fallback;
                EXPECT_EQ(Route::resolve(TranscriptionBackend::proxy, ready, fallback, ownKey),
                          (Route{Route::Proxy{.ownKeyFallback = ownKey, .localFallback = local}}));
                EXPECT_EQ(Route::resolve(TranscriptionBackend::cloud, ready, fallback, ownKey),
                          (Route{Route::Cloud{.localFallback = local}}));
                EXPECT_EQ(Route::resolve(TranscriptionBackend::local, ready, fallback, ownKey),
                          ready ? Route{Route::Local{}} : Route{Route::Unavailable{}});
            }
        }
    }
}

TEST(TranscriptionRoute, NamedCasesFromTheRules) {
    struct Row {
        const char* name;
        TranscriptionBackend::Value backend;
        bool ready, fallback, ownKey;
        Route expected;
    } rows[] = {
        {"proxy, everything on", TranscriptionBackend::proxy, true, true, true, {Route::Proxy{true, true}}},
        {"proxy, fall-back off with a ready model", TranscriptionBackend::proxy, true, false, true,
         {Route::Proxy{true, false}}},
        {"cloud, fall-back on but model not ready", TranscriptionBackend::cloud, false, true, false,
         {Route::Cloud{false}}},
        {"local, ready", TranscriptionBackend::local, true, false, false, {Route::Local{}}},
        {"local, not ready despite fall-back and key", TranscriptionBackend::local, false, true, true,
         {Route::Unavailable{}}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Route::resolve(row.backend, row.ready, row.fallback, row.ownKey), row.expected) << row.name;
}

TEST(TranscriptionRoute, EqualityNeedsTheSameCaseAndFlags) {
    EXPECT_NE((Route{Route::Proxy{true, false}}), (Route{Route::Proxy{false, true}}));
    EXPECT_EQ((Route{Route::Proxy{false, true}}), (Route{Route::Proxy{false, true}}));
    EXPECT_NE((Route{Route::Local{}}), (Route{Route::Unavailable{}}));
    EXPECT_NE((Route{Route::Cloud{false}}), (Route{Route::Cloud{true}}));
    EXPECT_NE((Route{Route::Cloud{false}}), (Route{Route::Proxy{false, false}}));
}

}  // namespace
}  // namespace velory
