// ChatClient: the one client of OpenAI-compatible chat-completions endpoints. It sends one
// system prompt and one user prompt and returns the content of the first answer, untouched.
// It owns the wire format, the 30 s request timeout and the mapping of failures onto
// GroqAPIError and TruncatedCompletionError; it knows nothing about correction. sendOnce()
// makes exactly one HTTP exchange; retrying is the caller's business.
//
// The correction providers each own one. Immutable after construction: any number of
// calls may run at the same time from any thread.
#pragma once

#include "VeloryCore/transcription/net/HttpSession.h"

#include <chrono>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace velory {

// One message of a chat request or answer.
struct ChatMessage {
    std::string role;  // "system" or "user" in requests; whatever the server reports in answers
    std::string content;

    bool operator==(const ChatMessage&) const = default;
};

class ChatClient {
public:
    // Extra request headers by name, typically the credential. They are set after
    // "Content-Type: application/json", so an entry of that name replaces it.
    using Headers = std::map<std::string, std::string>;

    static constexpr std::chrono::seconds requestTimeout{30};
    // Added to the caller's token budget: reasoning models spend tokens before they answer.
    static constexpr int completionTokenReserve = 1024;

    // A null session means NetworkSession::shared(), read once here and kept.
    ChatClient(std::string endpoint, Headers headers, std::string model, double temperature,
               std::shared_ptr<HttpSession> session = nullptr);
    // The same with {"Authorization": "Bearer " + apiKey}.
    static ChatClient withAPIKey(std::string endpoint, std::string_view apiKey, std::string model, double temperature,
                                 std::shared_ptr<HttpSession> session = nullptr);

    // One POST of {"model", "messages": [system, user], "temperature", "stream": false,
    // "max_completion_tokens": maxTokens + 1024, "reasoning_effort": "low",
    // "include_reasoning": false}. Returns the first choice's content exactly as received.
    // Throws NetworkError or CancellationError for transport failures and stop requests,
    // GroqAPIError (httpError for a status outside 2xx, decodingFailed for a body that is not
    // a chat answer, invalidResponse for no HTTP reply or no choice), and
    // TruncatedCompletionError when the first choice finished for "length".
    std::string sendOnce(std::string_view system, std::string_view user, int maxTokens,
                         std::stop_token stop = {}) const;

    // sendOnce() through withRetry: up to `maxRetries` repeats 0.25 s apart after a 5xx
    // reply or a lost connection.
    std::string complete(std::string_view system, std::string_view user, int maxRetries, int maxTokens,
                         std::stop_token stop = {}) const;

    const std::string& endpoint() const { return endpoint_; }
    const Headers& headers() const { return headers_; }
    const std::string& model() const { return model_; }
    double temperature() const { return temperature_; }
    const std::shared_ptr<HttpSession>& session() const { return session_; }

private:
    const std::string endpoint_;
    const Headers headers_;
    const std::string model_;
    const double temperature_;
    const std::shared_ptr<HttpSession> session_;
};

}  // namespace velory
