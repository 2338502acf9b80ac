// The cloud clients' HTTP error: its descriptions, the proxy service's code read out of it,
// the transcription reply it is decided against, and the network error kinds.
#include "VeloryCore/transcription/GroqAPIError.h"

#include "VeloryCore/transcription/GroqTranscriptionResponse.h"
#include "VeloryCore/transcription/net/HttpResponse.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "tests/fixtures/ValidUtf8.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cerrno>

namespace velory {
namespace {

using test::isValidUtf8;

TEST(GroqAPIError, Descriptions) {
    EXPECT_STREQ(GroqAPIError::httpError(503, "Service {\"x\": 1}\n unavailable").what(),
                 "Groq API error (HTTP 503): Service {\"x\": 1}\n unavailable");
    EXPECT_STREQ(GroqAPIError::httpError(400, "").what(), "Groq API error (HTTP 400): ");
    EXPECT_STREQ(GroqAPIError::invalidResponse().what(), "Invalid response from Groq API.");
    EXPECT_EQ(GroqAPIError::invalidResponse().statusCode(), 0);
    EXPECT_STREQ(GroqAPIError::decodingFailed("bad").what(), "Failed to decode Groq API response: bad");
}

TEST(GroqAPIError, BodyThatIsNotUtf8BecomesUnknownError) {
    for (const std::string& bytes : {std::string("\xff\xfe"), std::string("ok\xc3"), std::string("\xed\xa0\x80"),
                                    std::string("\xc0\xaf")}) {
        const auto error = GroqAPIError::httpError(500, bytes);
        EXPECT_EQ(error.body(), "Unknown error");
        EXPECT_STREQ(error.what(), "Groq API error (HTTP 500): Unknown error");
    }
    EXPECT_EQ(GroqAPIError::httpError(500, "日本語 ✓").body(), "日本語 ✓");
}

TEST(GroqAPIError, KeysInTheBodyAreMaskedInTheDescriptionOnly) {
    const std::string body = R"({"error":"Incorrect API key provided: sk-abcdefghijklmnop1234"})";
    const auto error = GroqAPIError::httpError(401, body);
    EXPECT_EQ(std::string(error.what()).find("sk-abcdefghijklmnop1234"), std::string::npos) << error.what();
    EXPECT_EQ(error.body(), body);  // kept whole for reading the service's code
}

TEST(GroqAPIError, CredentialsSentWithTheRequestAreMaskedWhateverTheirLetters) {
    // Keys a user may type that occur inside the mask itself, or are the mask.
    for (const std::string key : {"D", "RED", "[REDACTED]", "key-D"}) {
        const std::string body = "key " + key + " rejected, " + key;
        const auto error = GroqAPIError::httpError(401, body, key);
        EXPECT_STREQ(error.what(), "Groq API error (HTTP 401): key [REDACTED] rejected, [REDACTED]") << key;
        EXPECT_EQ(error.body(), body);
    }
    const std::vector<std::string> sent{"Bearer plain-user-key", "plain-user-key", "svc-plain-77"};
    EXPECT_STREQ(GroqAPIError::httpError(401, "plain-user-key and svc-plain-77 refused", sent).what(),
                 "Groq API error (HTTP 401): [REDACTED] and [REDACTED] refused");
}

// Replies a fuzzer found that put the sent key, or bytes that are not UTF-8, into an error
// text: every text built from them shows neither.
TEST(GroqAPIError, NoReplyPutsTheSentKeyOrBrokenUtf8IntoAnErrorText) {
    const std::string key = "gsk_Q7xvABCDEFGHIJKLMNOPQRSTUVWX0123456789";
    const std::string userKey = "plain user key 42";  // not key-shaped: only the sent value tells
    const std::vector<std::string> replies = {
        "\"x" + key,                                    // a string cut off at the end of the body
        "\"x" + key.substr(0, 12) + "\x01" + key,        // cut at a control character inside the key
        "{\"text\": \"" + key + "\xff\"}",                // ill-formed UTF-8 right after it
        "\xc3" + key,
        "[" + key + "]",
        "{\"text\": 1, \"echo\": \"" + userKey + "\"}",
        userKey.substr(0, 10) + "\xed\xa0\x80",
        "\"" + userKey,
        "{\"error\": \"bad key " + key + "\"}",
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(::testing::PrintToString(reply));
        std::vector<std::pair<GroqAPIError, std::vector<std::string>>> errors;  // and what was sent
        for (const std::string& secret : {key, userKey}) {
            for (int status : {200, 401, 500}) {
                try {
                    GroqTranscriptionResponse::textFromReply({status, {}, reply}, secret);
                } catch (const GroqAPIError& error) {
                    errors.emplace_back(error, std::vector<std::string>{secret});
                }
            }
        }
        const std::vector<std::string> sent{"Bearer " + key, key, userKey};
        errors.emplace_back(GroqAPIError::decodingFailed("last read: '" + reply + "'", sent), sent);
        ASSERT_GE(errors.size(), 7u);
        for (const auto& [error, secrets] : errors) {
            for (const std::string& text : {std::string(error.what()), error.underlyingDescription()}) {
                EXPECT_TRUE(isValidUtf8(text)) << text;
                for (const std::string& secret : secrets)
                    EXPECT_EQ(text.find(secret.substr(0, 8)), std::string::npos) << text;
            }
        }
    }
    // What is not the key stays readable.
    const auto error = GroqAPIError::decodingFailed("syntax error; last read: '\"x" + key + "'", key);
    EXPECT_STREQ(error.what(), "Failed to decode Groq API response: syntax error; last read: '\"x[REDACTED]'");
}

struct CodeCase {
    const char* body;
    std::optional<ProxyErrorCode> code;
};

TEST(GroqAPIError, ReadsTheProxyServiceCodeFromTheBodyWhateverTheStatus) {
    const std::vector<CodeCase> cases{
        {R"({"code":"rate_limited","message":"slow down"})", ProxyErrorCode::rateLimited},
        {R"({"code":"quota_exceeded"})", ProxyErrorCode::quotaExceeded},
        {R"({"code":"correction_quota_exceeded"})", ProxyErrorCode::correctionQuotaExceeded},
        {R"({"code":"unsupported_model"})", ProxyErrorCode::unsupportedModel},
        {R"({"code":"RATE_LIMITED"})", std::nullopt},
        {R"({"code":"something_else"})", std::nullopt},
        {R"({"code":null})", std::nullopt},
        {R"({"code":429})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"message":"x"})", std::nullopt},
        {R"(["code","quota_exceeded"])", std::nullopt},
        {"quota_exceeded", std::nullopt},
        {"", std::nullopt},
        {"Unknown error", std::nullopt},
    };
    for (const auto& c : cases)
        for (int status : {200, 400, 429, 503}) EXPECT_EQ(GroqAPIError::httpError(status, c.body).proxyErrorCode(), c.code) << c.body;
    EXPECT_EQ(GroqAPIError::decodingFailed(R"({"code":"quota_exceeded"})").proxyErrorCode(), std::nullopt);
    EXPECT_EQ(GroqAPIError::invalidResponse().proxyErrorCode(), std::nullopt);
}

TEST(ProxyErrorCode, FinalityAndRawValues) {
    EXPECT_TRUE(ProxyErrorCode(ProxyErrorCode::quotaExceeded).isFinal());
    EXPECT_TRUE(ProxyErrorCode(ProxyErrorCode::correctionQuotaExceeded).isFinal());
    EXPECT_FALSE(ProxyErrorCode(ProxyErrorCode::rateLimited).isFinal());
    EXPECT_FALSE(ProxyErrorCode(ProxyErrorCode::unsupportedModel).isFinal());
    for (auto code : ProxyErrorCode::allCases)
        EXPECT_EQ(ProxyErrorCode::fromRawValue(ProxyErrorCode(code).rawValue()), code);
}

TEST(GroqTranscriptionResponse, JudgesReplies) {
    EXPECT_EQ(GroqTranscriptionResponse::textFromReply({200, {}, R"({"text":" hi ","duration":1.5})"}), " hi ");
    EXPECT_EQ(GroqTranscriptionResponse::decode(GroqTranscriptionResponse{"a\"b"}.encode()).text, "a\"b");
    try {
        GroqTranscriptionResponse::textFromReply({0, {}, ""});
        FAIL();
    } catch (const GroqAPIError& e) {
        EXPECT_EQ(e.kind(), GroqAPIError::Kind::invalidResponse);
    }
    try {
        GroqTranscriptionResponse::textFromReply({302, {}, "moved"});
        FAIL();
    } catch (const GroqAPIError& e) {
        EXPECT_EQ(e.kind(), GroqAPIError::Kind::httpError);
        EXPECT_EQ(e.statusCode(), 302);
    }
}

TEST(NetworkError, KindsFromCurlResults) {
    const std::vector<std::tuple<CURLcode, long, NetworkErrorKind>> cases{
        {CURLE_OPERATION_TIMEDOUT, 0, NetworkErrorKind::timedOut},
        {CURLE_COULDNT_RESOLVE_HOST, 0, NetworkErrorKind::cannotFindHost},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, NetworkErrorKind::dnsLookupFailed},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, NetworkErrorKind::cannotConnectToHost},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, NetworkErrorKind::notConnected},
        {CURLE_COULDNT_CONNECT, ENETDOWN, NetworkErrorKind::notConnected},
        {CURLE_GOT_NOTHING, 0, NetworkErrorKind::connectionLost},
        {CURLE_PARTIAL_FILE, 0, NetworkErrorKind::connectionLost},
        {CURLE_RECV_ERROR, ECONNRESET, NetworkErrorKind::connectionLost},
        {CURLE_SEND_ERROR, EPIPE, NetworkErrorKind::connectionLost},
        {CURLE_PEER_FAILED_VERIFICATION, 0, NetworkErrorKind::other},
        {CURLE_SSL_CONNECT_ERROR, 0, NetworkErrorKind::other},
    };
    for (const auto& [code, osErrno, kind] : cases)
        EXPECT_EQ(NetworkError::kindFor(code, osErrno), kind) << curl_easy_strerror(code);
}

TEST(NetworkError, DetailIsRedacted) {
    const NetworkError error(NetworkErrorKind::other, 60, "failed for https://api.groq.com/x?key=gsk_abcdefghijkl12345");
    EXPECT_EQ(std::string(error.what()).find("gsk_abcdefghijkl12345"), std::string::npos) << error.what();
    EXPECT_EQ(std::string(error.what()).find("api.groq.com"), std::string::npos) << error.what();
}

}  // namespace
}  // namespace velory
