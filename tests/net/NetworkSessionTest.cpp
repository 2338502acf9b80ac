// The process-wide session's idle replacement and the connection warmer, with hand-driven
// clocks and a loopback server that counts the warm-up requests.
#include "VeloryCore/transcription/net/NetworkSession.h"

#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/net/ConnectionWarmer.h"
#include "VeloryCore/transcription/net/HttpSession.h"
#include "tests/fixtures/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace velory {
namespace {

using namespace std::chrono_literals;

const Clock::WallTime kEpoch{std::chrono::seconds(1'700'000'000)};

TEST(NetworkSession, SessionThatNeverGotAReplyIsNeverReplaced) {
    NetworkSession::makeFresh();
    const auto session = NetworkSession::shared();
    EXPECT_FALSE(NetworkSession::replaceIfIdle(kEpoch + 24h * 365, 45s));
    EXPECT_EQ(NetworkSession::shared(), session);
}

TEST(NetworkSession, IdleSessionIsReplacedFromFortyFiveSeconds) {
    auto sink = std::make_shared<log::CaptureLogSink>();
    log::addSink(sink);
    NetworkSession::makeFresh();
    const auto session = NetworkSession::shared();
    NetworkSession::markUsed(kEpoch);

    EXPECT_FALSE(NetworkSession::replaceIfIdle(kEpoch + 44900ms, NetworkSession::idleThreshold));
    EXPECT_EQ(NetworkSession::shared(), session);
    EXPECT_EQ(NetworkSession::lastUsed(), kEpoch);

    EXPECT_TRUE(NetworkSession::replaceIfIdle(kEpoch + 45s, NetworkSession::idleThreshold));
    EXPECT_NE(NetworkSession::shared(), session);
    EXPECT_FALSE(NetworkSession::lastUsed().has_value());
    log::removeSink(sink);
    bool logged = false;
    for (const auto& entry : sink->entries())
        logged |= entry.category == "Proxy" && entry.level == spdlog::level::info &&
                  entry.message == "Shared session idle 45s; replaced it";
    EXPECT_TRUE(logged);
}

TEST(NetworkSession, MakeFreshInstallsAndReturnsTheNewSession) {
    NetworkSession::markUsed(kEpoch);
    const auto old = NetworkSession::shared();
    const auto fresh = NetworkSession::makeFresh();
    EXPECT_NE(fresh, old);
    EXPECT_EQ(NetworkSession::shared(), fresh);
    EXPECT_FALSE(NetworkSession::lastUsed().has_value());
}

class ConnectionWarmerTest : public testing::Test {
protected:
    void SetUp() override {
        server_.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "HEAD") ++heads_;
            res.status = 404;  // any reply counts as a warm connection
            return httplib::Server::HandlerResponse::Handled;
        });
        server_.start();
        NetworkSession::makeFresh();
    }

    // A port nothing listens on.
    static std::string closedUrl() {
        test::LoopbackHttpServer closed;
        closed.start();
        return closed.url("/");
    }

    test::LoopbackHttpServer server_;
    std::atomic<int> heads_{0};
    ManualClock clock_{kEpoch};
};

TEST_F(ConnectionWarmerTest, OneWarmUpPerHostPerInterval) {
    ConnectionWarmer warmer(HttpSession::make(), 10s, clock_);
    warmer.warm(server_.url("/health"));
    warmer.waitUntilIdle();
    clock_.advance(5s);
    warmer.warm(server_.url("/health"));
    warmer.waitUntilIdle();
    EXPECT_EQ(heads_.load(), 1);
    clock_.advance(5s);
    warmer.warm(server_.url("/health"));
    warmer.waitUntilIdle();
    EXPECT_EQ(heads_.load(), 2);
}

TEST_F(ConnectionWarmerTest, FailedWarmUpLetsTheNextCallTryAgain) {
    ConnectionWarmer warmer(HttpSession::make(), 10s, clock_);
    warmer.warm(closedUrl());  // host 127.0.0.1, refused
    warmer.waitUntilIdle();
    clock_.advance(5s);
    warmer.warm(server_.url("/"));  // same host, inside the interval
    warmer.waitUntilIdle();
    EXPECT_EQ(heads_.load(), 1);
}

TEST_F(ConnectionWarmerTest, HostsAreAdmittedIndependently) {
    ConnectionWarmer warmer(HttpSession::make(), 10s, clock_);
    warmer.warm(server_.url("/"));
    warmer.warm("http://localhost:" + std::to_string(server_.port()) + "/");
    warmer.warm("not a url");
    warmer.waitUntilIdle();
    EXPECT_EQ(heads_.load(), 2);
}

TEST_F(ConnectionWarmerTest, OwnSessionLeavesTheSharedOneAlone) {
    const auto shared = NetworkSession::shared();
    ConnectionWarmer warmer(HttpSession::make(), 10s, clock_);
    warmer.warm(server_.url("/"));
    warmer.waitUntilIdle();
    EXPECT_EQ(heads_.load(), 1);
    EXPECT_EQ(NetworkSession::shared(), shared);
    EXPECT_FALSE(NetworkSession::lastUsed().has_value());
}

TEST_F(ConnectionWarmerTest, WarmingTheSharedSessionMarksItUsedEvenOn404) {
    ConnectionWarmer warmer(nullptr, 10s, clock_);
    warmer.warm(server_.url("/health"));
    warmer.waitUntilIdle();
    EXPECT_EQ(heads_.load(), 1);
    EXPECT_EQ(NetworkSession::lastUsed(), clock_.wallNow());
}

TEST_F(ConnectionWarmerTest, WarmingAnIdleSharedSessionReplacesItFirst) {
    ConnectionWarmer warmer(nullptr, 10s, clock_);
    NetworkSession::markUsed(clock_.wallNow() - 46s);
    const auto stale = NetworkSession::shared();
    warmer.warm(server_.url("/health"));
    warmer.waitUntilIdle();
    EXPECT_NE(NetworkSession::shared(), stale);
}

}  // namespace
}  // namespace velory
