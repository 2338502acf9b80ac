#include "VeloryCore/transcription/HybridTranscriptionProvider.h"

#include "VeloryCore/domain/PTTLatencyTrace.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "tests/fakes/ScriptedTranscriptionProvider.h"

#include <gtest/gtest.h>

#include <memory>

namespace velory {
namespace {

using Scripted = test::ScriptedTranscriptionProvider;

std::exception_ptr httpFailure(int status) { return std::make_exception_ptr(GroqAPIError::httpError(status, "{}")); }
std::exception_ptr networkFailure(NetworkErrorKind kind) { return std::make_exception_ptr(NetworkError(kind, 28)); }

class HybridChainTest : public ::testing::Test {
protected:
    std::exception_ptr failureOf(HybridTranscriptionProvider& chain) {
        try {
            chain.transcribe(audio_, configuration_, {});
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    static std::shared_ptr<Scripted> failing(std::exception_ptr error) {
        return std::make_shared<Scripted>(std::vector<Scripted::Outcome>{std::move(error)});
    }
    static std::shared_ptr<Scripted> saying(std::string text) {
        return std::make_shared<Scripted>(std::vector<Scripted::Outcome>{std::move(text)});
    }

    const std::vector<std::uint8_t> audio_{9, 8, 7};
    const WhisperConfiguration configuration_{"", "whisper-large-v3-turbo", "en", "", "json"};
};

TEST_F(HybridChainTest, NetworkFailureFallsBackToTheLocalModelAndMarksTheTrace) {
    auto local = saying("local text");
    HybridTranscriptionProvider chain(failing(networkFailure(NetworkErrorKind::timedOut)), local);

    auto sink = std::make_shared<log::CaptureLogSink>();
    log::addSink(sink);
    auto trace = std::make_shared<PTTLatencyTrace>();
    {
        PTTLatencyTrace::Binding binding(trace);
        EXPECT_EQ(chain.transcribe(audio_, configuration_, {}), "local text");
    }
    log::removeSink(sink);

    ASSERT_TRUE(trace->fallback());
    EXPECT_EQ(trace->fallback()->reason, "NetworkError(timedOut)");
    EXPECT_EQ(trace->provider(), "localFallback");
    ASSERT_EQ(local->callCount(), 1);
    EXPECT_EQ(local->calls()[0].audio, audio_);
    EXPECT_EQ(local->calls()[0].configuration, configuration_);
    EXPECT_TRUE(sink->entries().empty());  // the hybrid chain writes no log lines

    // Without a bound trace, as in meeting sessions, the fall-back happens all the same.
    EXPECT_EQ(chain.transcribe(audio_, configuration_, {}), "local text");
}

TEST_F(HybridChainTest, ServerErrorRecordsItsStatus) {
    HybridTranscriptionProvider chain(failing(httpFailure(503)), saying("local text"));
    auto trace = std::make_shared<PTTLatencyTrace>();
    PTTLatencyTrace::Binding binding(trace);
    EXPECT_EQ(chain.transcribe(audio_, configuration_, {}), "local text");
    ASSERT_TRUE(trace->fallback());
    EXPECT_EQ(trace->fallback()->reason, "HTTP 503");
}

TEST_F(HybridChainTest, IneligibleFailureNeverReachesTheLocalModel) {
    const auto badRequest = httpFailure(400);
    auto local = saying("local text");
    HybridTranscriptionProvider chain(failing(badRequest), local);
    auto trace = std::make_shared<PTTLatencyTrace>();
    PTTLatencyTrace::Binding binding(trace);
    EXPECT_EQ(failureOf(chain), badRequest);
    EXPECT_EQ(local->callCount(), 0);
    EXPECT_FALSE(trace->fallback());
}

TEST_F(HybridChainTest, WhenBothFailTheRefusedKeyOrTheLocalErrorIsThrown) {
    struct Case {
        const char* name;
        std::exception_ptr primary;
        bool primaryWins;
    };
    const std::vector<Case> cases{
        {"401", httpFailure(401), true},
        {"403", httpFailure(403), true},
        {"503", httpFailure(503), false},
        {"429", httpFailure(429), false},
        {"not connected", networkFailure(NetworkErrorKind::notConnected), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto localError = std::make_exception_ptr(LocalWhisperError::modelNotLoaded());
        HybridTranscriptionProvider chain(failing(c.primary), failing(localError));
        EXPECT_EQ(failureOf(chain), c.primaryWins ? c.primary : localError);
    }
}

}  // namespace
}  // namespace velory
