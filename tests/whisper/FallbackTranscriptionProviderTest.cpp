#include "VeloryCore/transcription/FallbackTranscriptionProvider.h"

#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/net/DeadlineExceededError.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "tests/fakes/ScriptedTranscriptionProvider.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velory {
namespace {

using test::ScriptedTranscriptionProvider;
using Scripted = ScriptedTranscriptionProvider;

std::exception_ptr http(int status, std::string body = "{}") {
    return std::make_exception_ptr(GroqAPIError::httpError(status, body));
}
std::exception_ptr network(NetworkErrorKind kind) { return std::make_exception_ptr(NetworkError(kind, 7)); }

TEST(FallbackRule, WhichFailuresAnotherProviderMaySurvive) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool fallBack;
    };
    const std::vector<Case> cases{
        {"500", http(500), true},
        {"503", http(503), true},
        {"599", http(599), true},
        {"401", http(401), true},
        {"403", http(403), true},
        {"429", http(429), true},
        {"429 rate_limited", http(429, R"({"code":"rate_limited","message":"slow down"})"), true},
        {"503 unsupported_model", http(503, R"({"code":"unsupported_model"})"), true},
        {"429 quota_exceeded", http(429, R"({"code":"quota_exceeded"})"), false},
        {"503 quota_exceeded", http(503, R"({"code":"quota_exceeded"})"), false},
        {"403 correction_quota_exceeded", http(403, R"({"code":"correction_quota_exceeded"})"), false},
        {"400", http(400), false},
        {"402", http(402), false},
        {"404", http(404), false},
        {"413", http(413), false},
        {"499", http(499), false},
        {"600", http(600), false},
        {"decodingFailed", std::make_exception_ptr(GroqAPIError::decodingFailed("no text")), false},
        {"invalidResponse", std::make_exception_ptr(GroqAPIError::invalidResponse()), false},
        {"notConnected", network(NetworkErrorKind::notConnected), true},
        {"timedOut", network(NetworkErrorKind::timedOut), true},
        {"connectionLost", network(NetworkErrorKind::connectionLost), true},
        {"cannotFindHost", network(NetworkErrorKind::cannotFindHost), true},
        {"cannotConnectToHost", network(NetworkErrorKind::cannotConnectToHost), true},
        {"dnsLookupFailed", network(NetworkErrorKind::dnsLookupFailed), true},
        {"other network failure", network(NetworkErrorKind::other), false},
        {"cancelled", std::make_exception_ptr(CancellationError()), false},
        {"deadline", std::make_exception_ptr(DeadlineExceededError()), false},
        {"emptyResult", std::make_exception_ptr(LocalWhisperError::emptyResult()), false},
        {"modelNotLoaded", std::make_exception_ptr(LocalWhisperError::modelNotLoaded()), false},
        {"plain error", std::make_exception_ptr(std::runtime_error("x")), false},
        {"not an exception", std::make_exception_ptr(42), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FallbackTranscriptionProvider::shouldFallBack(c.error), c.fallBack);
    }
}

class FallbackChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink_ = std::make_shared<log::CaptureLogSink>();
        log::addSink(sink_);
    }
    void TearDown() override { log::removeSink(sink_); }

    // The chain's error, or null when it returned text.
    static std::exception_ptr failureOf(const std::function<void()>& run) {
        try {
            run();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    static int statusOf(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const GroqAPIError& e) {
            return e.statusCode();
        } catch (...) {
            return -1;
        }
    }

    std::vector<log::CaptureLogSink::Entry> chainLines() {
        std::vector<log::CaptureLogSink::Entry> lines;
        for (auto& entry : sink_->entries())
            if (entry.category == "FallbackProvider") lines.push_back(entry);
        return lines;
    }

    const std::vector<std::uint8_t> audio_{1, 2, 3, 4};
    const WhisperConfiguration configuration_{"key", "whisper-large-v3-turbo", "ja", "prompt", "json"};
    std::shared_ptr<log::CaptureLogSink> sink_;
};

TEST_F(FallbackChainTest, ServerErrorFallsOverAndLogsBothLines) {
    auto a = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{http(503)});
    auto b = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{std::string("from B")});
    FallbackTranscriptionProvider chain(a, {b});

    EXPECT_EQ(chain.transcribe(audio_, configuration_, {}), "from B");
    ASSERT_EQ(b->callCount(), 1);
    EXPECT_EQ(b->calls()[0].audio, audio_);
    EXPECT_EQ(b->calls()[0].configuration, configuration_);

    const auto lines = chainLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, spdlog::level::err);
    EXPECT_EQ(lines[0].message, "Provider #0 failed with HTTP 503, trying next provider");
    EXPECT_EQ(lines[1].level, spdlog::level::info);
    EXPECT_EQ(lines[1].message, "Fallback provider #1 succeeded");
}

TEST_F(FallbackChainTest, PrimarySuccessIsNotLogged) {
    auto a = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{std::string("from A")});
    auto b = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{std::string("from B")});
    FallbackTranscriptionProvider chain(a, {b});
    EXPECT_EQ(chain.transcribe(audio_, configuration_, {}), "from A");
    EXPECT_EQ(b->callCount(), 0);
    EXPECT_TRUE(chainLines().empty());
}

TEST_F(FallbackChainTest, IneligibleFailureStopsTheChainAtOnce) {
    const std::vector<std::pair<const char*, std::exception_ptr>> stoppers{
        {"400", http(400)},
        {"quota_exceeded", http(429, R"({"code":"quota_exceeded"})")},
        {"cancelled", std::make_exception_ptr(CancellationError())},
        {"decodingFailed", std::make_exception_ptr(GroqAPIError::decodingFailed("bad"))},
    };
    for (const auto& [name, error] : stoppers) {
        SCOPED_TRACE(name);
        auto a = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{error});
        auto b = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{std::string("from B")});
        FallbackTranscriptionProvider chain(a, {b});
        EXPECT_EQ(failureOf([&] { chain.transcribe(audio_, configuration_, {}); }), error);
        EXPECT_EQ(b->callCount(), 0);
    }
    EXPECT_TRUE(chainLines().empty());
}

TEST_F(FallbackChainTest, RateLimitWithNonFinalCodeFallsOver) {
    auto a = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{http(429, R"({"code":"rate_limited"})")});
    auto b = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{std::string("from B")});
    FallbackTranscriptionProvider chain(a, {b});
    EXPECT_EQ(chain.transcribe(audio_, configuration_, {}), "from B");
}

TEST_F(FallbackChainTest, RefusedKeyOutranksLaterFailures) {
    const auto refused = http(401);
    auto a = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{refused});
    auto b = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{network(NetworkErrorKind::notConnected)});
    auto c = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{http(403)});
    FallbackTranscriptionProvider chain(a, {b, c});
    EXPECT_EQ(failureOf([&] { chain.transcribe(audio_, configuration_, {}); }), refused);  // the first one
    const auto lines = chainLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].message, "Provider #1 failed with network error, trying next provider");
}

TEST_F(FallbackChainTest, WithoutRefusedKeyTheLastErrorIsThrown) {
    auto a = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{http(503)});
    auto b = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{http(500)});
    FallbackTranscriptionProvider chain(a, {b});
    EXPECT_EQ(statusOf(failureOf([&] { chain.transcribe(audio_, configuration_, {}); })), 500);
}

TEST_F(FallbackChainTest, SingleProviderLogsItsFailureAndThrowsIt) {
    auto a = std::make_shared<Scripted>(std::vector<Scripted::Outcome>{http(503)});
    FallbackTranscriptionProvider chain(a, {});
    EXPECT_EQ(statusOf(failureOf([&] { chain.transcribe(audio_, configuration_, {}); })), 503);
    const auto lines = chainLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Provider #0 failed with HTTP 503, trying next provider");
}

}  // namespace
}  // namespace velory
