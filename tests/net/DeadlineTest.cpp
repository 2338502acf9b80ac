// ctest-labels: concurrency
// withDeadline: the operation runs on a worker that sees the caller's latency trace; when
// the limit passes first, stop is requested, the worker joined, DeadlineExceededError thrown.
#include "VeloryCore/transcription/net/RetryAndDeadline.h"

#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/transcription/ProxyTranscriptionProvider.h"
#include "VeloryCore/transcription/net/HttpSession.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "tests/fixtures/LoopbackHttpServer.h"
#include "tests/fixtures/SampleAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

namespace velory {
namespace {

using namespace std::chrono_literals;

// Blocks until its token is stopped; records that it saw the stop and ended.
int waitForStop(std::stop_token token, std::atomic<bool>& ended) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait(lock, token, [] { return false; });
    ended = true;
    throw CancellationError();
}

TEST(Deadline, ValueOfAnOperationThatFinishesFirst) {
    ManualClock clock;
    EXPECT_EQ(withDeadline(60s, [](std::stop_token) { return 42; }, {}, clock), 42);
}

TEST(Deadline, OperationsOwnErrorPassesThrough) {
    ManualClock clock;
    EXPECT_THROW(withDeadline(60s, [](std::stop_token) -> int { throw std::out_of_range("own"); }, {}, clock),
                 std::out_of_range);
}

TEST(Deadline, LimitPassingStopsAndJoinsTheWorkerBeforeThrowing) {
    ManualClock clock;
    std::atomic<bool> ended{false};
    auto call = std::async(std::launch::async, [&] {
        return withDeadline(8s, [&](std::stop_token token) { return waitForStop(token, ended); }, {}, clock);
    });
    clock.waitForSleepers(1);
    clock.advance(7999ms);
    EXPECT_EQ(call.wait_for(50ms), std::future_status::timeout);  // not yet
    clock.advance(1ms);
    EXPECT_THROW(call.get(), DeadlineExceededError);
    EXPECT_TRUE(ended.load());  // the worker had ended when the error arrived
}

TEST(Deadline, CallersStopRequestReachesTheOperation) {
    ManualClock clock;
    std::atomic<bool> ended{false};
    std::stop_source stop;
    auto call = std::async(std::launch::async, [&] {
        return withDeadline(60s, [&](std::stop_token token) { return waitForStop(token, ended); }, stop.get_token(),
                            clock);
    });
    clock.waitForSleepers(1);
    stop.request_stop();
    EXPECT_THROW(call.get(), CancellationError);
    EXPECT_TRUE(ended.load());
}

// A caller that a busy machine wakes late: its sleep ends only when the worker wakes it, at
// whatever time the operation has set.
class LateWakingClock final : public Clock {
public:
    MonotonicTime now() const override { return MonotonicTime{} + elapsed.load(); }
    WallTime wallNow() const override { return WallTime{} + elapsed.load(); }
    bool sleepUntil(MonotonicTime, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        woken.wait(lock, stop, [] { return false; });
        return false;
    }
    std::atomic<Duration> elapsed{Duration{0}};
};

// A request whose own timeout is the dictation's limit ends on its own thread at the same
// moment as the limit; which thread runs first must not change what the user is told.
TEST(Deadline, AnOperationEndingAsTheLimitPassesIsOverTheLimitWhoeverWakesFirst) {
    struct Case {
        const char* name;
        std::chrono::seconds endsAt;
        bool fails;
        const char* expected;  // "limit", "own error" or "value"
    };
    const Case cases[] = {
        {"fails as the limit passes", 60s, true, "limit"},
        {"fails after the limit", 61s, true, "limit"},
        {"fails before the limit", 59s, true, "own error"},
        {"answers as the limit passes", 60s, false, "value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LateWakingClock clock;
        const auto operation = [&](std::stop_token) -> int {
            clock.elapsed = c.endsAt;
            if (c.fails) throw NetworkError(NetworkErrorKind::timedOut, 28, "no data moved within the timeout");
            return 42;
        };
        std::string outcome;
        try {
            EXPECT_EQ(withDeadline(60s, operation, {}, clock), 42);
            outcome = "value";
        } catch (const DeadlineExceededError&) {
            outcome = "limit";
        } catch (const NetworkError&) {
            outcome = "own error";
        }
        EXPECT_EQ(outcome, c.expected);
    }
}

TEST(Deadline, WorkerSeesTheCallersTraceAndItsUpdatesLand) {
    ManualClock clock;
    auto trace = std::make_shared<PTTLatencyTrace>(clock);
    PTTLatencyTrace::Binding bound(trace);
    const auto seen = withDeadline(
        60s,
        [](std::stop_token) {
            PTTLatencyTrace::current()->recordProxyAttempt();
            return PTTLatencyTrace::current();
        },
        {}, clock);
    EXPECT_EQ(seen, trace);
    EXPECT_EQ(trace->proxyAttempts(), 1);
}

// The deadline runs on the manual clock and passes only once the request has reached the
// server, so a slow start under load cannot turn this into a test of connection set-up.
TEST(Deadline, ShortDeadlineCancelsARealRequestInFlight) {
    test::LoopbackHttpServer server;
    server.server().Post("/v1/transcribe", [&](const httplib::Request&, httplib::Response& res) {
        server.gate().wait();
        res.set_content(R"({"text":"too late"})", "application/json");
    });
    server.start();
    ProxyTranscriptionProvider provider(server.url("/v1/transcribe"), "key", HttpSession::make());
    const WhisperConfiguration config{"", "m", "", "", "json"};
    auto trace = std::make_shared<PTTLatencyTrace>();
    PTTLatencyTrace::Binding bound(trace);
    ManualClock clock;
    std::jthread timekeeper([&](std::stop_token stop) {
        if (server.gate().waitForArrivals(1, stop)) clock.advance(300ms);
    });
    EXPECT_THROW(withDeadline(
                     300ms, [&](std::stop_token stop) { return provider.transcribe(test::sampleWav(), config, stop); },
                     {}, clock),
                 DeadlineExceededError);
    EXPECT_EQ(server.gate().arrivals(), 1);    // the request reached the server
    EXPECT_FALSE(server.gate().isOpen());      // and was abandoned before any reply
    EXPECT_EQ(trace->proxyAttempts(), 1);      // counted on the caller's trace from the worker
}

}  // namespace
}  // namespace velory
