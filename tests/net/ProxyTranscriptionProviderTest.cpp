// The proxy transcription provider against a real HTTP server on 127.0.0.1: stalled
// uploads retried on a fresh session, retries of server errors, the session dropped after
// a timeout, the service's error codes, and what reaches the latency trace and the log.
#include "VeloryCore/transcription/ProxyTranscriptionProvider.h"

#include "VeloryCore/domain/PTTLatencyTrace.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/ServiceNotConfiguredError.h"
#include "VeloryCore/transcription/net/HttpSession.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "VeloryCore/transcription/net/NetworkSession.h"
#include "tests/fixtures/LoopbackHttpServer.h"
#include "tests/fixtures/SampleAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <span>

namespace velory {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;

const WhisperConfiguration kConfig{"", "whisper-large-v3-turbo", "ja", "", "json"};
const std::string kServiceKey = "svc-secret-key-do-not-log";
// Far more than the loopback socket buffers hold once the server stops reading.
const std::vector<std::uint8_t>& largeUpload() {
    static const std::vector<std::uint8_t> upload(24u << 20, 0x5A);
    return upload;
}

class ProxyTranscriptionProviderTest : public testing::Test {
protected:
    void SetUp() override {
        // A pause before a retry passes at once; stalls and timeouts come only when a test
        // moves the clock, so a slow machine never makes one up.
        clock_.setAdvanceOnSleep(true);
        sink_ = std::make_shared<log::CaptureLogSink>();
        log::addSink(sink_);
        server_.setReceiveBufferBytes(16 * 1024);
    }
    void TearDown() override { log::removeSink(sink_); }

    // Attempts listed in `stallOn` (0-based) take the request but never read its body.
    void serve(std::function<void(int attempt, httplib::Response&)> reply, std::set<int> stallOn = {}) {
        server_.server().Post("/v1/transcribe", [this, reply, stallOn](const httplib::Request&, httplib::Response& res,
                                                                        const httplib::ContentReader& read) {
            const int attempt = attempts_++;
            if (stallOn.contains(attempt)) {
                server_.gate().wait();
                return;
            }
            read([](const httplib::MultipartFormData&) { return true; },
                 [](const char*, std::size_t) { return true; });
            reply(attempt, res);
        });
        server_.start();
    }

    // Its sessions, the first and every fresh one, run on the test's clock.
    ProxyTranscriptionProvider provider(Clock::Duration stallTimeout = 600ms,
                                        HttpSession::Options options = HttpSession::Options{}) {
        options.clock = &clock_;
        return ProxyTranscriptionProvider(
            server_.url("/v1/transcribe"), kServiceKey, HttpSession::make(options), stallTimeout, [this] {
                ++freshSessions_;
                HttpSession::Options fresh;
                fresh.clock = &clock_;
                return HttpSession::make(fresh);
            });
    }

    // Starts transcribe() of `upload` on a worker bound to the test's trace.
    std::future<std::string> transcribeOnWorker(ProxyTranscriptionProvider& provider,
                                                std::span<const std::uint8_t> upload) {
        return std::async(std::launch::async, [this, &provider, upload] {
            PTTLatencyTrace::Binding bound(trace_);
            return provider.transcribe(upload, kConfig, {});
        });
    }

    // Moves the clock a step at a time while `call` runs and `keepGoing()` holds. The real
    // pause between steps only paces the loop; no outcome depends on its length.
    template <typename Result>
    void moveClockWhile(const std::future<Result>& call, Clock::Duration step, const std::function<bool()>& keepGoing) {
        while (keepGoing() && call.wait_for(5ms) != std::future_status::ready) clock_.advance(step);
    }

    std::vector<log::CaptureLogSink::Entry> proxyLog() {
        std::vector<log::CaptureLogSink::Entry> lines;
        for (auto& entry : sink_->entries())
            if (entry.category == "Proxy") lines.push_back(entry);
        return lines;
    }

    void expectKeyNowhere(const std::string& errorText) {
        EXPECT_EQ(errorText.find(kServiceKey), std::string::npos) << errorText;
        for (const auto& entry : sink_->entries())
            EXPECT_EQ(entry.message.find(kServiceKey), std::string::npos) << entry.message;
    }

    ManualClock clock_;
    LoopbackHttpServer server_;
    std::atomic<int> attempts_{0};
    std::atomic<int> freshSessions_{0};
    std::shared_ptr<log::CaptureLogSink> sink_;
    std::shared_ptr<PTTLatencyTrace> trace_ = std::make_shared<PTTLatencyTrace>();
};

void replyText(int, httplib::Response& res) { res.set_content(R"({"text":"transcribed"})", "application/json"); }

TEST_F(ProxyTranscriptionProviderTest, StalledUploadIsRetriedOnAFreshSession) {
    serve(replyText, {0});
    auto proxy = provider();
    auto call = transcribeOnWorker(proxy, largeUpload());
    server_.gate().waitForArrivals(1);  // the first attempt is taken and its body left unread
    // Time moves until the stall is seen, then stands still for the fresh attempt (one more
    // step of a sixth of the stall timeout may still land on it).
    moveClockWhile(call, 100ms, [&] { return trace_->uploadStalls() < 1; });
    EXPECT_EQ(call.get(), "transcribed");

    EXPECT_EQ(attempts_.load(), 2);
    EXPECT_EQ(freshSessions_.load(), 1);
    EXPECT_EQ(trace_->proxyAttempts(), 2);
    EXPECT_EQ(trace_->uploadStalls(), 1);
    const auto lines = proxyLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::info);
    EXPECT_EQ(lines[0].message, "Proxy upload stalled; retrying on a fresh connection");
}

TEST_F(ProxyTranscriptionProviderTest, SecondStallGivesTimedOut) {
    serve(replyText, {0, 1});
    auto proxy = provider();
    auto call = transcribeOnWorker(proxy, largeUpload());
    // Each attempt stalls on the clock only once it is at the server, so both are counted
    // there however long a connection takes to open.
    server_.gate().waitForArrivals(1);
    moveClockWhile(call, 100ms, [&] { return trace_->uploadStalls() < 1; });
    server_.gate().waitForArrivals(2);
    moveClockWhile(call, 100ms, [] { return true; });
    try {
        call.get();
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkErrorKind::timedOut);
        expectKeyNowhere(error.what());
    }
    EXPECT_EQ(attempts_.load(), 2);
    EXPECT_EQ(freshSessions_.load(), 1);
    EXPECT_EQ(trace_->uploadStalls(), 2);
    const auto lines = proxyLog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, spdlog::level::info);
    EXPECT_EQ(lines[1].level, spdlog::level::err);
    EXPECT_EQ(lines[1].message, "Proxy upload stalled again on a fresh connection");
}

TEST_F(ProxyTranscriptionProviderTest, ServerErrorIsRetriedOnceOnTheSameSession) {
    serve([](int attempt, httplib::Response& res) {
        if (attempt == 0) {
            res.status = 503;
            res.set_content("busy", "text/plain");
        } else {
            replyText(attempt, res);
        }
    });
    PTTLatencyTrace::Binding bound(trace_);
    EXPECT_EQ(provider().transcribe(test::sampleWav(), kConfig, {}), "transcribed");
    EXPECT_EQ(attempts_.load(), 2);
    EXPECT_EQ(trace_->proxyAttempts(), 2);
    EXPECT_EQ(freshSessions_.load(), 0);
}

struct StatusCase {
    const char* name;
    int status;
    std::string body;
    int expectedAttempts;
    std::optional<ProxyErrorCode> expectedCode;
    bool expectedFinal;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ProxyStatus : public ProxyTranscriptionProviderTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(ProxyStatus, EndsWithHttpErrorCarryingTheServiceCode) {
    const StatusCase& c = GetParam();
    serve([&c](int, httplib::Response& res) {
        res.status = c.status;
        res.set_content(c.body, "application/json");
    });
    try {
        provider().transcribe(test::sampleWav(), kConfig, {});
        FAIL() << "no error";
    } catch (const GroqAPIError& error) {
        EXPECT_EQ(error.statusCode(), c.status);
        EXPECT_EQ(error.proxyErrorCode(), c.expectedCode);
        if (c.expectedCode) {
            EXPECT_EQ(error.proxyErrorCode()->isFinal(), c.expectedFinal);
        }
        expectKeyNowhere(error.what());
    }
    EXPECT_EQ(attempts_.load(), c.expectedAttempts);
    EXPECT_EQ(freshSessions_.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ProxyStatus,
    testing::Values(
        StatusCase{"QuotaExceeded", 402, R"({"code":"quota_exceeded"})", 1, ProxyErrorCode::quotaExceeded, true},
        StatusCase{"CorrectionQuota", 403, R"({"code":"correction_quota_exceeded"})", 1,
                   ProxyErrorCode::correctionQuotaExceeded, true},
        StatusCase{"RateLimited", 429, R"({"code":"rate_limited","message":"later"})", 1, ProxyErrorCode::rateLimited,
                   false},
        StatusCase{"UnsupportedModel", 400, R"({"code":"unsupported_model"})", 1, ProxyErrorCode::unsupportedModel,
                   false},
        StatusCase{"Unauthorized", 401, R"({"error":"bad key svc-secret-key-do-not-log"})", 1, std::nullopt, false},
        StatusCase{"ServerErrorTwice", 503, R"({"code":"rate_limited"})", 2, ProxyErrorCode::rateLimited, false}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(ProxyTranscriptionProviderTest, MalformedSuccessBodyGivesDecodingFailed) {
    serve([](int, httplib::Response& res) { res.set_content(R"({"txt":"x"})", "application/json"); });
    try {
        provider().transcribe(test::sampleWav(), kConfig, {});
        FAIL() << "no error";
    } catch (const GroqAPIError& error) {
        EXPECT_EQ(error.kind(), GroqAPIError::Kind::decodingFailed);
    }
    EXPECT_EQ(attempts_.load(), 1);
}

TEST_F(ProxyTranscriptionProviderTest, ServerTimingOfAnErrorReplyReachesTheTrace) {
    serve([](int, httplib::Response& res) {
        res.status = 400;
        res.set_header("Server-Timing", "asr;dur=12.5, total;desc=\"all\";dur=20");
        res.set_content("{}", "application/json");
    });
    PTTLatencyTrace::Binding bound(trace_);
    EXPECT_THROW(provider().transcribe(test::sampleWav(), kConfig, {}), GroqAPIError);
    EXPECT_EQ(trace_->serverTiming(),
              (std::vector<PTTLatencyTrace::ServerTimingEntry>{{"asr", 13}, {"total", 20}}));
}

TEST_F(ProxyTranscriptionProviderTest, ServerTimingSentOnSeveralHeaderLinesReachesTheTraceWhole) {
    serve([](int attempt, httplib::Response& res) {
        res.set_header("Server-Timing", "queue;dur=3");
        res.set_header("Server-Timing", "asr;dur=41, total;dur=50");
        replyText(attempt, res);
    });
    PTTLatencyTrace::Binding bound(trace_);
    EXPECT_EQ(provider().transcribe(test::sampleWav(), kConfig, {}), "transcribed");
    EXPECT_EQ(trace_->serverTiming(),
              (std::vector<PTTLatencyTrace::ServerTimingEntry>{{"queue", 3}, {"asr", 41}, {"total", 50}}));
}

TEST_F(ProxyTranscriptionProviderTest, TimeoutReplacesTheSessionWithoutRetry) {
    server_.server().Post("/v1/transcribe", [this](const httplib::Request&, httplib::Response& res) {
        ++attempts_;
        server_.gate().wait();  // body read, reply withheld
        res.set_content(R"({"text":"late"})", "application/json");
    });
    server_.start();
    HttpSession::Options shortTimeout;
    shortTimeout.requestTimeout = 300ms;
    auto proxy = provider(3s, shortTimeout);
    const auto audio = test::sampleWav();
    auto call = transcribeOnWorker(proxy, audio);
    server_.gate().waitForArrivals(1);  // the request is in; the reply never comes
    moveClockWhile(call, 100ms, [] { return true; });
    try {
        call.get();
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkErrorKind::timedOut);
    }
    EXPECT_EQ(attempts_.load(), 1);
    EXPECT_EQ(freshSessions_.load(), 1);
}

TEST_F(ProxyTranscriptionProviderTest, TheProvidersRequestTimeoutDecidesHowLongAnAnswerMayTake) {
    server_.server().Post("/v1/transcribe", [this](const httplib::Request&, httplib::Response& res) {
        ++attempts_;
        server_.gate().wait();  // body read, reply withheld
        res.set_content(R"({"text":"late"})", "application/json");
    });
    server_.start();
    // The session would wait an hour; the provider's own limit is a minute.
    HttpSession::Options options;
    options.clock = &clock_;
    options.requestTimeout = std::chrono::hours(1);
    ProxyTranscriptionProvider proxy(server_.url("/v1/transcribe"), kServiceKey, HttpSession::make(options), 3s,
                                     [this] {
                                         ++freshSessions_;
                                         return HttpSession::make();
                                     },
                                     60s);
    const auto audio = test::sampleWav();
    auto call = transcribeOnWorker(proxy, audio);
    server_.gate().waitForArrivals(1);
    // Past the minute on the clock; the hour of the session is far off.
    clock_.advance(61s);
    if (call.wait_for(60s) != std::future_status::ready) {
        server_.gate().open();
        ADD_FAILURE() << "the provider still waits a minute past its limit";
    }
    try {
        call.get();
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkErrorKind::timedOut);
    }
    EXPECT_EQ(attempts_.load(), 1);
}

TEST_F(ProxyTranscriptionProviderTest, DefaultFreshSessionReplacesTheSharedOne) {
    serve(replyText, {0});
    const auto before = NetworkSession::shared();
    // The first session stalls on the test's clock (and does not time out first); the
    // shared fresh one runs on the real clock, so the stall timeout is long enough that no
    // load makes it stall too.
    HttpSession::Options options;
    options.clock = &clock_;
    options.requestTimeout = std::chrono::hours(1);
    ProxyTranscriptionProvider provider(server_.url("/v1/transcribe"), kServiceKey, HttpSession::make(options), 60s);
    auto call = transcribeOnWorker(provider, largeUpload());
    server_.gate().waitForArrivals(1);
    moveClockWhile(call, 10s, [&] { return attempts_.load() < 2; });
    EXPECT_EQ(call.get(), "transcribed");
    EXPECT_NE(NetworkSession::shared(), before);
    EXPECT_TRUE(NetworkSession::lastUsed().has_value());  // the reply marked the shared session used
}

TEST_F(ProxyTranscriptionProviderTest, WithoutAServiceAddressFailsAtOnce) {
    serve(replyText);
    ProxyTranscriptionProvider unconfigured("", kServiceKey, HttpSession::make());
    EXPECT_THROW(unconfigured.transcribe(test::sampleWav(), kConfig, {}), ServiceNotConfiguredError);
    EXPECT_EQ(attempts_.load(), 0);
}

}  // namespace
}  // namespace velory
