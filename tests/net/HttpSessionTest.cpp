// The libcurl session against real HTTP servers on 127.0.0.1: the upload stall watchdog,
// the request timeout, and what the session refuses to send.
#include "VeloryCore/transcription/net/HttpSession.h"

#include "VeloryCore/transcription/net/NetworkError.h"
#include "VeloryCore/transcription/net/UploadStallWatchdog.h"
#include "tests/fixtures/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

namespace velory {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;

HttpRequest post(const std::string& url, std::size_t bodyBytes) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.body.assign(bodyBytes, 0x42);
    return request;
}

// A manual clock that counts how often it is read, so a test can tell that a transfer
// loop has looked at the time since the clock was moved.
class ObservedClock final : public Clock {
public:
    MonotonicTime now() const override {
        {
            std::lock_guard lock(mutex_);
            ++reads_;
        }
        changed_.notify_all();
        return clock_.now();
    }
    WallTime wallNow() const override { return clock_.wallNow(); }
    bool sleepUntil(MonotonicTime deadline, std::stop_token stop) override {
        return clock_.sleepUntil(deadline, std::move(stop));
    }
    void advance(Duration by) { clock_.advance(by); }
    // Blocks until the clock has been read `count` more times.
    void waitForReads(int count) const {
        std::unique_lock lock(mutex_);
        const long target = reads_ + count;
        changed_.wait(lock, [&] { return reads_ >= target; });
    }

private:
    ManualClock clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable long reads_ = 0;
};

// Sends `request` watching its upload on a session that runs on `clock`, on a worker.
std::future<HttpResponse> sendOnWorker(Clock& clock, HttpRequest request, Clock::Duration stallTimeout) {
    HttpSession::Options options;
    options.clock = &clock;
    return std::async(std::launch::async, [session = HttpSession::make(options), request = std::move(request),
                                           stallTimeout] {
        return dataWithStallWatchdog(*session, request, stallTimeout);
    });
}

// A reply the server holds back after taking the whole body: the clock moves far past
// the stall timeout meanwhile, and the transfer loop looks at it before the reply comes.
HttpResponse replyHeldPastTheStallTimeout(LoopbackHttpServer& server, HttpRequest request,
                                          Clock::Duration stallTimeout) {
    ObservedClock clock;
    auto call = sendOnWorker(clock, std::move(request), stallTimeout);
    server.gate().waitForArrivals(1);  // handlers without a content reader run once the body is in
    clock.advance(10 * stallTimeout);
    clock.waitForReads(4);  // at least one pass of the transfer loop's checks saw the new time
    server.gate().open();
    return call.get();
}

class HttpSessionStallTest : public testing::Test {
protected:
    void SetUp() override {
        server_.setReceiveBufferBytes(16 * 1024);
        // The first request is taken but its body never read; later ones are answered.
        server_.server().Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader& read) {
            {
                std::lock_guard lock(mutex_);
                ports_.insert(req.remote_port);
            }
            if (requests_++ == 0) {
                server_.gate().wait();
                return;
            }
            std::size_t received = 0;
            read([&](const char*, std::size_t n) {
                received += n;
                return true;
            });
            res.set_content(std::to_string(received), "text/plain");
        });
        server_.start();
    }

    LoopbackHttpServer server_;
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::set<int> ports_;
};

// Both sessions run on a manual clock: the first stalls when the test moves time on while
// the server reads nothing; the second, on a clock that stands still, cannot stall however
// slowly the machine moves its 24 MB.
TEST_F(HttpSessionStallTest, UploadTheServerStopsReadingStallsAndTheNextRequestGoesOnAFreshConnection) {
    constexpr auto stallTimeout = 600ms;
    const auto request = post(server_.url("/upload"), 24u << 20);
    ManualClock clock;
    auto call = sendOnWorker(clock, request, stallTimeout);
    server_.gate().waitForArrivals(1);
    // A step of one check period at a time: bytes still filling the socket buffers count
    // as progress, so the stall is seen only once nothing moves for the whole timeout.
    int steps = 0;
    while (call.wait_for(5ms) != std::future_status::ready) {
        clock.advance(UploadProgressTracker::checkInterval(stallTimeout));
        ++steps;
    }
    EXPECT_THROW(call.get(), UploadStalledError);
    EXPECT_GE(steps, 6);                    // not before the timeout had passed on the clock
    EXPECT_FALSE(server_.gate().isOpen());  // the server never answered: the client gave up

    ManualClock still;
    const auto response = sendOnWorker(still, request, stallTimeout).get();
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, std::to_string(24u << 20));
    std::lock_guard lock(mutex_);
    EXPECT_EQ(ports_.size(), 2u);  // two connections: the stalled one was not reused
}

TEST(HttpSession, SlowReplyAfterTheWholeBodyIsNoStall) {
    LoopbackHttpServer server;
    server.server().Post("/slow", [&](const httplib::Request& req, httplib::Response& res) {
        server.gate().wait();
        res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server.start();
    const auto response = replyHeldPastTheStallTimeout(server, post(server.url("/slow"), 256 * 1024), 300ms);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, std::to_string(256 * 1024));
}

TEST(HttpSession, RequestWithoutBodyNeverStalls) {
    LoopbackHttpServer server;
    server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        server.gate().wait();
        res.set_content("done", "text/plain");
    });
    server.start();
    HttpRequest request;
    request.url = server.url("/slow");
    EXPECT_EQ(replyHeldPastTheStallTimeout(server, request, 200ms).body, "done");
}

TEST(HttpSession, NoByteMovingForTheRequestTimeoutGivesTimedOut) {
    LoopbackHttpServer server;
    server.server().Get("/hang", [&](const httplib::Request&, httplib::Response& res) {
        server.gate().wait();
        res.set_content("late", "text/plain");
    });
    server.start();
    HttpRequest request;
    request.url = server.url("/hang");
    request.timeout = 300ms;
    try {
        HttpSession::make()->send(request);
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkErrorKind::timedOut);
    }
    EXPECT_FALSE(server.gate().isOpen());
}

TEST(HttpSession, RepliesKeepStatusHeadersAndBodyOfAnyStatus) {
    LoopbackHttpServer server;
    server.server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_header("Server-Timing", "db;dur=3");
        res.set_content(std::string("a\0b", 3), "application/octet-stream");
    });
    server.start();
    HttpRequest request;
    request.url = server.url("/x");
    const auto response = HttpSession::make()->send(request);
    EXPECT_EQ(response.statusCode, 404);
    EXPECT_EQ(response.header("server-timing"), "db;dur=3");
    EXPECT_EQ(response.body, std::string("a\0b", 3));
    EXPECT_FALSE(response.header("X-Missing"));
}

TEST(HttpSession, AHeaderSentOnSeveralLinesReadsAsOneCommaSeparatedValue) {
    LoopbackHttpServer server;
    server.server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Server-Timing", "db;dur=3");
        res.set_header("Content-Language", "en");
        res.set_header("server-timing", "app;dur=7");
        res.set_content("ok", "text/plain");
    });
    server.start();
    HttpRequest request;
    request.url = server.url("/x");
    const auto response = HttpSession::make()->send(request);
    EXPECT_EQ(response.header("Server-Timing"), "db;dur=3, app;dur=7");
    EXPECT_EQ(response.header("content-language"), "en");
}

TEST(HttpSession, RefusesPlainHttpToANonLoopbackHost) {
    for (const char* url : {"http://api.groq.com/openai/v1/audio/transcriptions", "http://10.0.0.1/", "ftp://127.0.0.1/",
                            "not a url"}) {
        HttpRequest request = post(url, 10);
        EXPECT_THROW(HttpSession::make()->send(request), std::invalid_argument) << url;
    }
}

TEST(HttpSession, RefusesHeadersThatWouldSplitIntoMoreLines) {
    test::LoopbackHttpServer server;
    std::atomic<int> requests{0};
    server.server().Post("/x", [&](const httplib::Request&, httplib::Response&) { ++requests; });
    server.start();
    for (const std::pair<std::string, std::string>& header :
         std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer sk-secret\r\nX-Injected: 1"},
                                                          {"Authorization", "Bearer sk-secret\n"},
                                                          {"X-Bad\r\nName", "v"},
                                                          {"X-Bad: Name", "v"},
                                                          {"", "v"}}) {
        HttpRequest request = post(server.url("/x"), 10);
        request.headers = {header};
        try {
            HttpSession::make()->send(request);
            ADD_FAILURE() << "sent " << header.first;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()).find("sk-secret"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(requests.load(), 0);
}

}  // namespace
}  // namespace velory
