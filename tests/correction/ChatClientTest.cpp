// The chat client against a real chat-completions server on 127.0.0.1: the request body
// and headers as they arrive, and every kind of answer mapped onto the caller's result or
// error.
#include "VeloryCore/correction/ChatClient.h"
#include "VeloryCore/correction/TruncatedCompletionError.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "VeloryCore/transcription/net/NetworkSession.h"
#include "tests/fixtures/ChatCompletionServer.h"

#include <gtest/gtest.h>

#include <set>

namespace velory {
namespace {

using test::ChatCompletionServer;
using test::ChatReply;
using test::chatAnswer;

class ChatClientTest : public ::testing::Test {
protected:
    ChatClient client(ChatClient::Headers headers = {}) {
        return ChatClient(server.url(), std::move(headers), "test-model", 0.2, session);
    }

    ChatCompletionServer server;
    std::shared_ptr<HttpSession> session = HttpSession::make();
};

TEST_F(ChatClientTest, SendsTheSevenKeysWithTwoMessagesSystemFirst) {
    EXPECT_EQ(client().sendOnce("the system prompt", "the user prompt", 220), "ok");

    ASSERT_EQ(server.requestCount(), 1);
    const nlohmann::json body = server.requests()[0].body;
    std::set<std::string> keys;
    for (const auto& item : body.items()) keys.insert(item.key());
    EXPECT_EQ(keys, (std::set<std::string>{"model", "messages", "temperature", "stream", "max_completion_tokens",
                                           "reasoning_effort", "include_reasoning"}));
    EXPECT_EQ(body["model"], "test-model");
    EXPECT_EQ(body["messages"], nlohmann::json::parse(R"([{"role": "system", "content": "the system prompt"},
                                                          {"role": "user", "content": "the user prompt"}])"));
    EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.2);
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["max_completion_tokens"], 1244);
    EXPECT_EQ(body["reasoning_effort"], "low");
    EXPECT_EQ(body["include_reasoning"], false);
}

TEST_F(ChatClientTest, AddsTheReserveToTheTokenBudget) {
    const ChatClient chat = client();
    for (const auto& [budget, sent] : std::vector<std::pair<int, int>>{{0, 1024}, {8192, 9216}}) {
        chat.sendOnce("s", "u", budget);
        EXPECT_EQ(server.requests().back().body["max_completion_tokens"], sent) << "budget " << budget;
    }
}

TEST_F(ChatClientTest, SendsJsonContentTypeAndTheCallersHeaders) {
    ChatClient::withAPIKey(server.url(), "gsk_secret", "m", 0.2, session).sendOnce("s", "u", 10);
    client({{"Content-Type", "application/vnd.test+json"}}).sendOnce("s", "u", 10);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer gsk_secret");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/vnd.test+json");
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
}

TEST_F(ChatClientTest, ReturnsTheFirstChoiceUntouchedWhateverTheFinishReasonButLength) {
    const std::vector<std::pair<std::string, std::string>> answers{
        {chatAnswer("  spaced reply\n", "stop"), "  spaced reply\n"},
        {chatAnswer("no reason given", std::nullopt), "no reason given"},
        {R"({"choices": [{"message": {"role": "assistant", "content": "null reason"}, "finish_reason": null}]})",
         "null reason"},
        {R"({"choices": [{"message": {"role": "assistant", "content": "first"}, "finish_reason": "stop"},
                         {"message": {"role": "assistant", "content": "second"}, "finish_reason": "stop"}]})",
         "first"},
        {chatAnswer("", "stop"), ""},
    };
    const ChatClient chat = client();
    for (const auto& [answer, expected] : answers) {
        server.setResponder([&answer](const auto&) { return ChatReply{200, answer}; });
        EXPECT_EQ(chat.sendOnce("s", "u", 10), expected) << answer;
    }
}

TEST_F(ChatClientTest, LengthFinishIsTruncatedEvenWithTextOrALaterGoodChoice) {
    const ChatClient chat = client();
    for (const std::string& answer :
         {chatAnswer("half a sent", "length"),
          std::string(R"({"choices": [{"message": {"role": "assistant", "content": "cut"}, "finish_reason": "length"},
                                      {"message": {"role": "assistant", "content": "whole"}, "finish_reason": "stop"}]})")}) {
        server.setResponder([&answer](const auto&) { return ChatReply{200, answer}; });
        EXPECT_THROW(chat.sendOnce("s", "u", 10), TruncatedCompletionError) << answer;
    }
}

TEST_F(ChatClientTest, MapsBadAnswersOntoTheCloudError) {
    struct Case {
        ChatReply reply;
        GroqAPIError::Kind kind;
        int status;
        std::string body;
    };
    const std::vector<Case> cases{
        {{200, R"({"choices": []})"}, GroqAPIError::Kind::invalidResponse, 0, ""},
        {{200, "not json", "text/plain"}, GroqAPIError::Kind::decodingFailed, 0, ""},
        {{200, R"({"id": "x"})"}, GroqAPIError::Kind::decodingFailed, 0, ""},
        {{200, R"({"choices": [{"message": {"role": "assistant"}}]})"}, GroqAPIError::Kind::decodingFailed, 0, ""},
        {{200, R"({"choices": [{"message": {"role": "assistant", "content": 7}}]})"},
         GroqAPIError::Kind::decodingFailed, 0, ""},
        {{200, R"([1, 2])"}, GroqAPIError::Kind::decodingFailed, 0, ""},
        {{429, "slow down", "text/plain"}, GroqAPIError::Kind::httpError, 429, "slow down"},
        {{500, "\xff\xfe broken", "text/plain"}, GroqAPIError::Kind::httpError, 500, "Unknown error"},
    };
    const ChatClient chat = client();
    for (const Case& c : cases) {
        server.setResponder([&c](const auto&) { return c.reply; });
        try {
            chat.sendOnce("s", "u", 10);
            ADD_FAILURE() << "no error for " << c.reply.body;
        } catch (const GroqAPIError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.reply.body;
            EXPECT_EQ(error.statusCode(), c.status) << c.reply.body;
            if (c.kind == GroqAPIError::Kind::httpError) {
                EXPECT_EQ(error.body(), c.body);
            }
        }
    }
}

TEST_F(ChatClientTest, MarksTheSharedSessionUsedOnEveryReplyWhateverItsStatus) {
    NetworkSession::makeFresh();  // clears the last-use time
    server.setResponder([](const auto&) { return ChatReply{503, "busy", "text/plain"}; });
    EXPECT_THROW(client().sendOnce("s", "u", 10), GroqAPIError);
    EXPECT_TRUE(NetworkSession::lastUsed().has_value());
}

TEST_F(ChatClientTest, CredentialsTheServerEchoesDoNotReachTheErrorText) {
    // Keys without a prefix the redactor knows: only the client can tell they are secrets.
    const std::string bearerKey = "plainkey-without-known-prefix-77";
    const std::string serviceKey = "svc-plain-secret-42";
    server.setResponder([&](const auto&) {
        return ChatReply{401, R"({"error": "keys )" + bearerKey + " and " + serviceKey + R"( rejected"})"};
    });
    const ChatClient chat = client({{"Authorization", "Bearer " + bearerKey}, {"X-Velory-Service-Key", serviceKey}});
    try {
        chat.sendOnce("s", "u", 10);
        ADD_FAILURE() << "no error";
    } catch (const GroqAPIError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.find(bearerKey), std::string::npos) << text;
        EXPECT_EQ(text.find(serviceKey), std::string::npos) << text;
        EXPECT_NE(error.body().find(serviceKey), std::string::npos);  // the body itself is kept for reading codes
    }
}

TEST_F(ChatClientTest, TransportFailuresPassAsNetworkErrors) {
    // Port 1 on loopback: nothing listens there, so the connection is refused.
    ChatClient chat("http://127.0.0.1:1/openai/v1/chat/completions", {}, "m", 0.2, session);
    try {
        chat.sendOnce("s", "u", 10);
        ADD_FAILURE() << "a closed port answered";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkErrorKind::cannotConnectToHost);
    }
}

TEST_F(ChatClientTest, CompleteRetriesAServerErrorOnceButNotTruncation) {
    int calls = 0;
    server.setResponder([&calls](const auto&) {
        return ++calls == 1 ? ChatReply{503, "busy", "text/plain"} : ChatReply{200, chatAnswer("second time")};
    });
    EXPECT_EQ(client().complete("s", "u", 1, 10), "second time");
    EXPECT_EQ(server.requestCount(), 2);

    server.setResponder([](const auto&) { return ChatReply{200, chatAnswer("cut", "length")}; });
    EXPECT_THROW(client().complete("s", "u", 1, 10), TruncatedCompletionError);
    EXPECT_EQ(server.requestCount(), 3);
}

}  // namespace
}  // namespace velory
