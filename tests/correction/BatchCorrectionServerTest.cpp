// ctest-labels: concurrency
// Batch correction through the Groq and proxy providers against a chat server on
// 127.0.0.1 that counts the requests it holds at once. The server holds each request until
// three are in flight (or a guard time passes), so a batch that let a fourth request out
// would be caught with four in flight.
#include "VeloryCore/correction/BatchTextCorrection.h"
#include "VeloryCore/correction/CorrectionReply.h"
#include "VeloryCore/correction/GroqCorrectionProvider.h"
#include "VeloryCore/correction/ProxyCorrectionProvider.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "tests/fixtures/ChatCompletionServer.h"
#include "tests/fixtures/MarkedDocuments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velory {
namespace {

using test::ChatCompletionServer;
using test::ChatReply;
using test::chatAnswer;
using test::markedReply;
using test::SeenChatRequest;
using test::segmentsOf;
using test::upper;
using test::upperCorrections;
using ::testing::UnorderedElementsAreArray;
using Corrections = std::vector<std::optional<std::string>>;

std::string documentOf(const SeenChatRequest& request) {
    return request.userPrompt().substr(CorrectionReply::userPromptPreamble.size());
}

// Answers a plain text in capitals and a document with every marker in order.
ChatReply capitals(const SeenChatRequest& request) {
    std::vector<std::string> segments = segmentsOf(documentOf(request));
    for (std::string& segment : segments) segment = upper(segment);
    return {200, chatAnswer(segments.size() == 1 && !test::isMarkedDocument(documentOf(request))
                                ? segments[0]
                                : markedReply(segments))};
}

// Segments of 100 bytes of varied letters: nothing the cloud reply's repetition filter
// would collapse.
std::vector<CorrectableSegment> englishSegments(int count) {
    std::vector<CorrectableSegment> segments;
    std::uint32_t state = 2024;
    for (int i = 0; i < count; ++i) {
        std::string text = "segment " + std::to_string(i) + " ";
        while (text.size() < 100) {
            state = state * 1664525u + 1013904223u;
            text += static_cast<char>('a' + (state >> 16) % 26);
        }
        segments.push_back({text, "en"});
    }
    return segments;
}

class BatchCorrectionServerTest : public ::testing::Test {
protected:
    BatchCorrectionServerTest() { server.holdUntilInFlight(3); }

    std::vector<std::size_t> requestSizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& request : server.requests()) sizes.push_back(segmentsOf(documentOf(request)).size());
        return sizes;
    }
    BatchCorrectionResult run(TextCorrectionProvider& provider, const std::vector<CorrectableSegment>& segments) {
        return BatchTextCorrection::correct(segments, provider, CorrectionMode::cleanup, "", {}, options);
    }

    ChatCompletionServer server;
    GroqCorrectionProvider groq{"gsk_user_key", "test-model", HttpSession::make(), server.url()};
    BatchTextCorrection::Options options;  // 12 segments, 24000 weight, 3 in flight
};

TEST_F(BatchCorrectionServerTest, ThirtySegmentsGoAsDocumentsOfTwelveTwelveAndSixThreeAtATime) {
    // The three jobs start together, so the server can wait for all three however slow the
    // machine is.
    server.holdUntilInFlight(3, std::chrono::seconds(20));
    server.setResponder(capitals);
    const auto segments = englishSegments(30);
    const auto result = run(groq, segments);

    EXPECT_EQ(result.corrections, upperCorrections(segments));
    EXPECT_THAT(requestSizes(), UnorderedElementsAreArray({12u, 12u, 6u}));
    EXPECT_EQ(server.maxInFlight(), 3);
}

TEST_F(BatchCorrectionServerTest, ARateLimitedServiceNeverSeesMoreThanThreeRequests) {
    // Every document is refused with a rate limit, so every job is halved down to single
    // segments: 23 + 23 + 11 requests, and the halves must wait their turn.
    server.setResponder([](const SeenChatRequest& request) {
        if (test::isMarkedDocument(documentOf(request))) return ChatReply{429, R"({"code": "rate_limited"})"};
        return capitals(request);
    });
    const auto segments = englishSegments(30);
    const auto result = run(groq, segments);

    EXPECT_EQ(result.corrections, upperCorrections(segments));
    EXPECT_EQ(server.requestCount(), 23 + 23 + 11);
    EXPECT_EQ(server.maxInFlight(), 3);
    EXPECT_FALSE(result.finalError);
}

TEST_F(BatchCorrectionServerTest, AReplyThatDropsAMarkerIsRetriedInHalves) {
    server.holdUntilInFlight(0);
    server.setResponder([](const SeenChatRequest& request) {
        std::vector<std::string> segments = segmentsOf(documentOf(request));
        if (segments.size() == 4)  // the first document loses its third segment and marker
            return ChatReply{200, chatAnswer("[[1]]\nA\n\n[[2]]\nB\n\n[[4]]\nD")};
        return capitals(request);
    });
    const std::vector<CorrectableSegment> segments{{"a", "en"}, {"b", "en"}, {"c", "en"}, {"d", "en"}};
    EXPECT_EQ(run(groq, segments).corrections, (Corrections{"A", "B", "C", "D"}));
    EXPECT_THAT(requestSizes(), UnorderedElementsAreArray({4u, 2u, 2u}));
}

TEST_F(BatchCorrectionServerTest, ARejectedKeyStopsEveryJobAfterItsOneRequest) {
    // All three jobs must be in flight before the first refusal comes back; on a loaded
    // machine the default guard could release the first request before the third arrives.
    server.holdUntilInFlight(3, std::chrono::seconds(20));
    server.setResponder([](const SeenChatRequest&) { return ChatReply{401, R"({"error": "invalid_api_key"})"}; });
    const auto result = run(groq, englishSegments(30));

    EXPECT_EQ(result.corrections, Corrections(30));
    // The three jobs were all in flight when the first refusal came; none was split.
    EXPECT_THAT(requestSizes(), UnorderedElementsAreArray({12u, 12u, 6u}));
    ASSERT_TRUE(result.finalError);
    try {
        std::rethrow_exception(result.finalError);
    } catch (const GroqAPIError& error) {
        EXPECT_EQ(error.statusCode(), 401);
    }
}

TEST_F(BatchCorrectionServerTest, AFinalProxyCodeStopsTheBatchBeforeTheNextJob) {
    server.holdUntilInFlight(0);
    server.setResponder([](const SeenChatRequest&) {
        return ChatReply{402, R"({"code": "quota_exceeded", "message": "monthly quota used up"})"};
    });
    ProxyCorrectionProvider proxy(server.url(), "svc_user_key", "proxy-model", HttpSession::make());
    options.maxConcurrentBatches = 1;
    const auto result = run(proxy, englishSegments(30));

    EXPECT_EQ(result.corrections, Corrections(30));
    EXPECT_EQ(requestSizes(), (std::vector<std::size_t>{12}));
    ASSERT_TRUE(result.finalError);
}

}  // namespace
}  // namespace velory
