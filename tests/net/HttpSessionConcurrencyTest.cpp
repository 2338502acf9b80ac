// ctest-labels: concurrency
// One session used by many threads at once: every request gets its own reply, connections
// are reused between requests, and the process-wide session can be replaced meanwhile.
#include "VeloryCore/transcription/net/HttpSession.h"

#include "VeloryCore/transcription/net/NetworkSession.h"
#include "tests/fixtures/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace velory {
namespace {

TEST(HttpSessionConcurrency, ManyThreadsShareOneSessionAndReuseConnections) {
    test::LoopbackHttpServer server;
    std::mutex mutex;
    std::set<int> ports;
    server.server().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            ports.insert(req.remote_port);
        }
        res.set_content(req.body, "text/plain");
    });
    server.start();

    constexpr int threads = 8;
    constexpr int requestsEach = 25;
    auto session = HttpSession::make();
    std::atomic<int> wrong{0};
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < requestsEach; ++i) {
                HttpRequest request;
                request.method = "POST";
                request.url = server.url("/echo");
                const std::string payload = "thread " + std::to_string(t) + " request " + std::to_string(i);
                request.body.assign(payload.begin(), payload.end());
                const auto response = session->send(request);
                if (response.statusCode != 200 || response.body != payload) ++wrong;
            }
        });
    }
    workers.clear();  // joins

    EXPECT_EQ(wrong.load(), 0);
    std::lock_guard lock(mutex);
    // Connections were reused: far fewer than one per request.
    EXPECT_LT(ports.size(), static_cast<std::size_t>(threads * requestsEach / 2)) << ports.size();
}

TEST(HttpSessionConcurrency, SharedSessionCanBeReplacedWhileInUse) {
    test::LoopbackHttpServer server;
    server.server().Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
    server.start();

    std::atomic<int> failures{0};
    std::vector<std::jthread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                HttpRequest request;
                request.url = server.url("/ping");
                if (NetworkSession::shared()->send(request).body != "pong") ++failures;
                NetworkSession::markUsed(Clock::system().wallNow());
            }
        });
    }
    workers.emplace_back([] {
        for (int i = 0; i < 20; ++i) NetworkSession::makeFresh();
    });
    workers.clear();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace velory
