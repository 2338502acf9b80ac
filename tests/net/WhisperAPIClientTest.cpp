// The Whisper API client against a real HTTP server on 127.0.0.1: how replies and faults
// turn into text or errors, and which of them are retried.
#include "VeloryCore/transcription/WhisperAPIClient.h"

#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/net/HttpSession.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "tests/fixtures/LoopbackHttpServer.h"
#include "tests/fixtures/SampleAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace velory {
namespace {

using test::LoopbackHttpServer;

const WhisperConfiguration kJapaneseConfig{"", "whisper-large-v3-turbo", "ja", "", "json"};

struct Reply {
    int status;
    std::string body;
};

// A server whose n-th request gets the n-th reply (the last one repeats).
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
        // The handler keeps `this`, so the object must stay where it was built for as long as the
        // server runs.
        server_.server().Post("/t", [this](const httplib::Request&, httplib::Response& res) {
            // Taking the number and counting the attempt are one atomic step, because the handler
            // runs on a server thread while the test reads the count from its own.
            const int n = attempts_++;
            // With two replies, requests 0, 1 and 2 get replies 0, 1 and 1. The list must hold at
            // least one reply: there is no last one to repeat in an empty list.
            const Reply& reply = replies_[std::min<std::size_t>(n, replies_.size() - 1)];
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
        server_.start();
    }
    std::string url() const { return server_.url("/t"); }
    int attempts() const { return attempts_; }

private:
    std::vector<Reply> replies_;
    std::atomic<int> attempts_{0};
    // Declared last and so destroyed first, while the replies and the counter its handler uses
    // still exist.
    LoopbackHttpServer server_;
};

WhisperAPIClient clientFor(const std::string& url) {
    return WhisperAPIClient(url, "gsk_testkey0123456789", std::nullopt, HttpSession::make());
}

TEST(WhisperAPIClient, ServerErrorThenSuccessGivesTheSecondReplyAfterTwoAttempts) {
    // The extra x_groq object shows that fields beside `text` do not disturb decoding.
    ScriptedServer server({{503, "unavailable"}, {200, R"({"text":"hello","x_groq":{"id":"1"}})"}});
    EXPECT_EQ(clientFor(server.url()).transcribe(test::sampleWav(), kJapaneseConfig, {}), "hello");
    EXPECT_EQ(server.attempts(), 2);
}

struct FailureCase {
    const char* name;
    std::vector<Reply> replies;
    // Status and body both belong to the last attempt: for 503 "first" followed by 502 "second",
    // the error carries 502 and "second".
    int expectedStatus;
    std::string expectedBody;
    int expectedAttempts;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WhisperAPIClientFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WhisperAPIClientFailure, EndsWithTheLastAttemptsHttpError) {
    const FailureCase& c = GetParam();
    ScriptedServer server(c.replies);
    try {
        clientFor(server.url()).transcribe(test::sampleWav(), kJapaneseConfig, {});
        FAIL() << "no error";
    } catch (const GroqAPIError& error) {
        EXPECT_EQ(error.kind(), GroqAPIError::Kind::httpError);
        EXPECT_EQ(error.statusCode(), c.expectedStatus);
        EXPECT_EQ(error.body(), c.expectedBody);
    }
    // Checked apart from the error, since status and body alone would not show how many requests
    // were sent.
    EXPECT_EQ(server.attempts(), c.expectedAttempts);
}

// In the single-attempt cases the second reply is a good transcript, so a wrong retry would
// succeed and hit FAIL instead of passing unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Replies, WhisperAPIClientFailure,
    testing::Values(FailureCase{"TwoServerErrors", {{503, "first"}, {502, "second"}}, 502, "second", 2},
                    FailureCase{"ServerErrorThenClientError", {{500, "a"}, {400, "bad"}}, 400, "bad", 2},
                    FailureCase{"Unauthorized", {{401, R"({"error":"invalid key"})"}, {200, R"({"text":"x"})"}}, 401,
                                R"({"error":"invalid key"})", 1},
                    FailureCase{"RateLimited", {{429, "slow down"}, {200, R"({"text":"x"})"}}, 429, "slow down", 1},
                    FailureCase{"NotAServerError", {{499, "x"}, {200, R"({"text":"x"})"}}, 499, "x", 1}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(WhisperAPIClient, MalformedSuccessBodiesGiveDecodingFailed) {
    for (const char* body : {"not json", R"({"transcript":"x"})", R"({"text":null})", R"({"text":5})", "[]", ""}) {
        // A new server for each body starts the attempt count at zero again.
        ScriptedServer server({{200, body}});
        try {
            clientFor(server.url()).transcribe(test::sampleWav(), kJapaneseConfig, {});
            // Not FAIL, which would return from the test and leave the remaining bodies untried.
            ADD_FAILURE() << "no error for " << body;
        } catch (const GroqAPIError& error) {
            EXPECT_EQ(error.kind(), GroqAPIError::Kind::decodingFailed) << body;
            // Searching backwards from position 0 can match only at the very start, so this checks
            // the prefix.
            EXPECT_EQ(std::string(error.what()).rfind("Failed to decode Groq API response: ", 0), 0u);
        }
        // A 200 whose body cannot be decoded is final; asking again is kept for server errors and
        // lost connections.
        EXPECT_EQ(server.attempts(), 1) << body;
    }
}

TEST(WhisperAPIClient, TextComesBackUntrimmedAndEmptyTextIsNoError) {
    // Inside the raw string `\n` is the two-character JSON escape; the client has to decode it to
    // a real newline and keep the spaces around the text.
    ScriptedServer spaced({{200, R"({"text":"  spaced out \n"})"}});
    EXPECT_EQ(clientFor(spaced.url()).transcribe(test::sampleWav(), kJapaneseConfig, {}), "  spaced out \n");
    ScriptedServer empty({{200, R"({"text":""})"}});
    EXPECT_EQ(clientFor(empty.url()).transcribe(test::sampleWav(), kJapaneseConfig, {}), "");
}

TEST(WhisperAPIClient, KeyEchoedByTheServerDoesNotReachTheErrorText) {
    // It lacks the prefix of the key in clientFor, so redaction that looked for that prefix alone
    // would let it through.
    const std::string key = "plainkey-without-known-prefix-77";
    ScriptedServer server({{401, R"({"error":"key )" + key + R"( rejected"})"}});
    WhisperAPIClient client(server.url(), key, std::nullopt, HttpSession::make());
    try {
        client.transcribe(test::sampleWav(), kJapaneseConfig, {});
        FAIL() << "no error";
    } catch (const GroqAPIError& error) {
        EXPECT_EQ(std::string(error.what()).find(key), std::string::npos) << error.what();
        // Demands the marker as well, so an error text that merely left out the server's body
        // would not pass.
        EXPECT_NE(std::string(error.what()).find("[REDACTED]"), std::string::npos) << error.what();
    }
}

// A reply that announces 100 bytes and breaks off after 10.
void dropMidResponse(httplib::Response& res) {
    // Returning false makes httplib give up the response and close the connection, so the client
    // has a status and a length but sees the body end short of the 100 bytes.
    res.set_content_provider(100, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write(R"({"text":")", 9);
        return false;
    });
}

TEST(WhisperAPIClient, ConnectionDroppedMidResponseIsRetriedOnce) {
    LoopbackHttpServer server;
    std::atomic<int> attempts{0};
    server.server().Post("/t", [&](const httplib::Request&, httplib::Response& res) {
        // Only the request that sees 0 is cut off; the next one gets a whole reply. The 200
        // already received does not count as success while the body is incomplete.
        if (attempts++ == 0) return dropMidResponse(res);
        res.set_content(R"({"text":"second"})", "application/json");
    });
    server.start();
    EXPECT_EQ(clientFor(server.url("/t")).transcribe(test::sampleWav(), kJapaneseConfig, {}), "second");
    EXPECT_EQ(attempts.load(), 2);
}

TEST(WhisperAPIClient, ConnectionDroppedTwiceEndsWithConnectionLost) {
    LoopbackHttpServer server;
    std::atomic<int> attempts{0};
    server.server().Post("/t", [&](const httplib::Request&, httplib::Response& res) {
        ++attempts;
        dropMidResponse(res);
    });
    server.start();
    try {
        clientFor(server.url("/t")).transcribe(test::sampleWav(), kJapaneseConfig, {});
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        // Once the one retry is used up, the caller gets the network error itself, not a decoding
        // error for the partial JSON.
        EXPECT_EQ(error.kind(), NetworkErrorKind::connectionLost) << error.what();
    }
    EXPECT_EQ(attempts.load(), 2);
}

TEST(WhisperAPIClient, TheClientsRequestTimeoutReplacesTheSessions) {
    LoopbackHttpServer server;
    std::atomic<int> attempts{0};
    server.server().Post("/t", [&](const httplib::Request&, httplib::Response& res) {
        ++attempts;
        server.gate().wait();  // the answer never comes
        res.set_content(R"({"text":"late"})", "application/json");
    });
    server.start();
    // The session would wait an hour without a byte; the client asks for a minute.
    ManualClock clock;
    HttpSession::Options options;
    options.clock = &clock;
    options.requestTimeout = std::chrono::hours(1);
    WhisperAPIClient client(server.url("/t"), "gsk_testkey0123456789", std::nullopt, HttpSession::make(options),
                            std::chrono::seconds(60));
    // Kept in a local because the worker reads it by reference for the whole call.
    const auto audio = test::sampleWav();
    // The call blocks until it times out, so it runs on a worker and leaves this thread free to
    // move the clock.
    auto call = std::async(std::launch::async, [&] { return client.transcribe(audio, kJapaneseConfig, {}); });
    // Advancing earlier could spend the 61 s before the request was under way, and the limit would
    // then be measured from after the jump.
    server.gate().waitForArrivals(1);
    // Past the minute on the clock; the hour of the session is far off.
    clock.advance(std::chrono::seconds(61));
    // This wait is in real time and only bounds a failing run. Opening the gate lets the late
    // reply through, so that get() below returns instead of hanging the test.
    if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        server.gate().open();
        ADD_FAILURE() << "the client still waits a minute past its limit";
    }
    try {
        call.get();
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkErrorKind::timedOut);
    }
    EXPECT_EQ(attempts.load(), 1);  // a timeout is not retried
}

TEST(WhisperAPIClient, RefusedConnectionIsNotRetried) {
    int port = 0;
    {
        // The inner scope ends the server before the client connects, leaving a port number on
        // which nothing listens; the number has to be copied out first.
        LoopbackHttpServer closed;  // take a free port, then give it up
        closed.start();
        port = closed.port();
    }
    try {
        clientFor("http://127.0.0.1:" + std::to_string(port) + "/t").transcribe(test::sampleWav(), kJapaneseConfig, {});
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        // A refused connection keeps its own kind, apart from the connectionLost that a reply
        // broken off midway gives and that is retried.
        EXPECT_EQ(error.kind(), NetworkErrorKind::cannotConnectToHost) << error.what();
    }
}

TEST(WhisperAPIClient, StopRequestCancelsTheRequestInFlight) {
    LoopbackHttpServer server;
    server.server().Post("/t", [&](const httplib::Request&, httplib::Response& res) {
        server.gate().wait();
        res.set_content(R"({"text":"late"})", "application/json");
    });
    server.start();
    auto client = clientFor(server.url("/t"));
    std::stop_source stop;
    auto call = std::async(std::launch::async, [&] { return client.transcribe(test::sampleWav(), kJapaneseConfig, stop.get_token()); });
    // Waits until the handler holds the request, so the stop meets a transfer in flight and not a
    // call that has yet to begin.
    server.gate().waitForArrivals(1);
    stop.request_stop();
    // A stop surfaces as CancellationError and not as a NetworkError, so callers can tell it from
    // a failed transfer.
    EXPECT_THROW(call.get(), CancellationError);
    EXPECT_FALSE(server.gate().isOpen());  // the reply never came: the request was abandoned
}

}  // namespace
}  // namespace velory
