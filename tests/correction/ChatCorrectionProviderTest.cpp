// The Groq and proxy correction providers against a chat server on 127.0.0.1: what they
// send, how they judge the reply, and which failures they retry.
#include "VeloryCore/domain/CorrectionMode.h"
#include "VeloryCore/correction/CorrectionReply.h"
#include "VeloryCore/correction/GroqCorrectionProvider.h"
#include "VeloryCore/correction/ProxyCorrectionProvider.h"
#include "VeloryCore/correction/TruncatedCompletionError.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/ServiceNotConfiguredError.h"
#include "VeloryCore/transcription/net/ServiceEndpoints.h"
#include "tests/fixtures/ChatCompletionServer.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

using test::ChatCompletionServer;
using test::ChatReply;
using test::chatAnswer;

// Letters without a run the repetition filter would collapse (a fixed pseudo-random walk).
std::string letters(int count) {
    std::string out;
    std::uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        out += static_cast<char>('a' + (state >> 16) % 26);
    }
    return out;
}

std::string times(std::string_view unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

class ChatCorrectionProviderTest : public ::testing::Test {
protected:
    GroqCorrectionProvider groq() {
        return GroqCorrectionProvider("gsk_user_key", std::string(GroqCorrectionProvider::defaultModel), session,
                                      server.url());
    }
    TextCorrection correct(TextCorrectionProvider& provider, std::string_view text) {
        return provider.correct(text, CorrectionMode::cleanup, "", std::nullopt, {});
    }
    void answerWith(std::string content) {
        server.setResponder([content](const auto&) { return ChatReply{200, chatAnswer(content)}; });
    }

    ChatCompletionServer server;
    std::shared_ptr<HttpSession> session = HttpSession::make();
};

TEST_F(ChatCorrectionProviderTest, BlankTextComesBackAsGivenWithoutARequest) {
    auto provider = groq();
    EXPECT_EQ(correct(provider, " \n\t\u3000\n"), (TextCorrection{" \n\t\u3000\n", CorrectionOutcome::blankInput}));
    ProxyCorrectionProvider unconfigured("", "key", "m", session);
    EXPECT_EQ(correct(unconfigured, "  ").outcome, CorrectionOutcome::blankInput);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ChatCorrectionProviderTest, SendsTheModesPromptAndTheFramedUntrimmedText) {
    answerWith("Hello");
    const std::vector<GlossaryEntry> glossary{{"gpt", "GPT"}};
    auto provider = groq();
    provider.correct(" hello ", CorrectionMode::formal, "ignored", "ja", glossary);

    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.systemPrompt(), CorrectionMode(CorrectionMode::formal).systemPrompt("ignored", "ja", glossary));
    EXPECT_EQ(request.userPrompt(),
              "Apply the instructions to the transcript below and return ONLY the resulting text \u2014 never an "
              "answer, reply, or commentary.\n\nTranscript:\n hello ");
    EXPECT_EQ(request.body["model"], "openai/gpt-oss-120b");
    EXPECT_DOUBLE_EQ(request.body["temperature"].get<double>(), 0.2);
    // Five characters: 4 * 5 + 200 = 220, plus the chat client's reserve of 1024.
    EXPECT_EQ(request.body["max_completion_tokens"], 1244);
}

TEST_F(ChatCorrectionProviderTest, CapsTheBudgetButJudgesTheReplyByTheUncappedLimit) {
    const std::string input = times("\u3042", 2000);  // 2000 characters: limit 8200, budget capped at 8192
    auto provider = groq();

    answerWith(letters(8200));
    EXPECT_EQ(correct(provider, input), (TextCorrection{letters(8200), CorrectionOutcome::corrected}));
    EXPECT_EQ(server.requests().back().body["max_completion_tokens"], 8192 + 1024);

    answerWith(letters(8201));
    EXPECT_EQ(correct(provider, input), (TextCorrection{input, CorrectionOutcome::overlongReply}));
}

TEST_F(ChatCorrectionProviderTest, CountsUserPerceivedCharacters) {
    // A family emoji is one character made of seven code points: limit 4 * 1 + 200 = 204.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    EXPECT_EQ(CorrectionReply::replyLimit(family), 204u);
    // "e" with a combining accent, "t", precomposed "e" with accent: three characters.
    EXPECT_EQ(CorrectionReply::replyLimit(" e\u0301t\u00e9\n"), 212u);
}

TEST_F(ChatCorrectionProviderTest, JudgesTheReply) {
    struct Case {
        std::string reply;
        TextCorrection expected;
    };
    const std::string input = "so um the meeting is at three";
    const std::vector<Case> cases{
        {"\n\nThe meeting is at three.\n", {"The meeting is at three.", CorrectionOutcome::corrected}},
        {"", {input, CorrectionOutcome::emptyReply}},
        {" \n \n", {input, CorrectionOutcome::emptyReply}},
        // The reply may repeat the input word for word: still a correction, and the caller
        // can tell it from an unusable reply.
        {input, {input, CorrectionOutcome::corrected}},
        {"Yes. " + times("thank you ", 6) + "done", {"Yes. thank you done", CorrectionOutcome::corrected}},
    };
    auto provider = groq();
    for (const Case& c : cases) {
        answerWith(c.reply);
        EXPECT_EQ(correct(provider, input), c.expected) << "reply [" << c.reply << "]";
    }
}

TEST_F(ChatCorrectionProviderTest, RetriesAServerErrorOnceAndNothingElse) {
    struct Case {
        std::vector<ChatReply> replies;
        int requests;
        std::optional<int> failureStatus;  // none: corrected
    };
    const std::vector<Case> cases{
        {{{503, "busy", "text/plain"}, {200, chatAnswer("Fixed.")}}, 2, std::nullopt},
        {{{503, "busy", "text/plain"}, {503, "still busy", "text/plain"}}, 2, 503},
        {{{401, R"({"error": "invalid key"})"}}, 1, 401},
        {{{429, R"({"code": "rate_limited"})"}}, 1, 429},
    };
    auto provider = groq();
    for (const Case& c : cases) {
        const int before = server.requestCount();
        auto replies = std::make_shared<std::vector<ChatReply>>(c.replies);
        auto next = std::make_shared<std::size_t>(0);
        server.setResponder([replies, next](const auto&) { return (*replies)[std::min((*next)++, replies->size() - 1)]; });
        try {
            EXPECT_EQ(correct(provider, "fix me").text, "Fixed.");
            EXPECT_FALSE(c.failureStatus);
        } catch (const GroqAPIError& error) {
            EXPECT_EQ(error.statusCode(), c.failureStatus);
        }
        EXPECT_EQ(server.requestCount() - before, c.requests);
    }
}

TEST_F(ChatCorrectionProviderTest, TruncationFailsWithoutARetry) {
    server.setResponder([](const auto&) { return ChatReply{200, chatAnswer("Fixed up to he", "length")}; });
    auto provider = groq();
    EXPECT_THROW(correct(provider, "fix me"), TruncatedCompletionError);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(ChatCorrectionProviderTest, EachProviderSendsOnlyItsOwnCredential) {
    answerWith("ok");
    auto viaGroq = groq();
    correct(viaGroq, "one");
    ProxyCorrectionProvider viaProxy(server.url(), "svc_user_key", "proxy-model", session);
    correct(viaProxy, "two");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer gsk_user_key");
    EXPECT_EQ(requests[0].header(ProxyAPI::serviceKeyHeader), std::nullopt);
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[1].header(ProxyAPI::serviceKeyHeader), "svc_user_key");
    EXPECT_EQ(requests[1].body["model"], "proxy-model");
}

TEST_F(ChatCorrectionProviderTest, AProxyProviderWithoutAServiceFailsAtOnce) {
    ProxyCorrectionProvider unconfigured("", "svc_user_key", "m", session);
    EXPECT_THROW(correct(unconfigured, "text"), ServiceNotConfiguredError);
}

}  // namespace
}  // namespace velory
