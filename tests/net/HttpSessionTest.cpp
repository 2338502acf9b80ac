// The libcurl session against real HTTP servers on 127.0.0.1: the upload stall watchdog,
// the request timeout, and what the session refuses to send.
#include "VeloryCore/transcription/net/HttpSession.h"

#include "VeloryCore/transcription/net/NetworkError.h"
#include "VeloryCore/transcription/net/UploadStallWatchdog.h"
#include "tests/fixtures/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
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

TEST_F(HttpSessionStallTest, UploadTheServerStopsReadingStallsAndTheNextRequestGoesOnAFreshConnection) {
    constexpr auto stallTimeout = 600ms;
    const auto request = post(server_.url("/upload"), 24u << 20);
    auto session = HttpSession::make();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(dataWithStallWatchdog(*session, request, stallTimeout), UploadStalledError);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    std::cout << "[ measured ] UploadStalledError after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
              << " ms from the start (stall timeout 600 ms, check period "
              << std::chrono::duration_cast<std::chrono::milliseconds>(UploadProgressTracker::checkInterval(stallTimeout))
                     .count()
              << " ms)\n";
    EXPECT_FALSE(server_.gate().isOpen());  // the server never answered: the client gave up

    auto fresh = HttpSession::make();
    const auto response = dataWithStallWatchdog(*fresh, request, stallTimeout);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, std::to_string(24u << 20));
    std::lock_guard lock(mutex_);
    EXPECT_EQ(ports_.size(), 2u);  // two connections: the stalled one was not reused
}

TEST(HttpSession, SlowReplyAfterTheWholeBodyIsNoStall) {
    LoopbackHttpServer server;
    server.server().Post("/slow", [](const httplib::Request& req, httplib::Response& res) {
        std::this_thread::sleep_for(900ms);  // well past the stall timeout, once the body is in
        res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server.start();
    auto session = HttpSession::make();
    const auto response = dataWithStallWatchdog(*session, post(server.url("/slow"), 256 * 1024), 300ms);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, std::to_string(256 * 1024));
}

TEST(HttpSession, RequestWithoutBodyNeverStalls) {
    LoopbackHttpServer server;
    server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(500ms);
        res.set_content("done", "text/plain");
    });
    server.start();
    HttpRequest request;
    request.url = server.url("/slow");
    auto session = HttpSession::make();
    EXPECT_EQ(dataWithStallWatchdog(*session, request, 200ms).body, "done");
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
