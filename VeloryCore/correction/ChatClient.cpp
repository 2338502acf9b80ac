#include "VeloryCore/correction/ChatClient.h"

#include "VeloryCore/correction/TruncatedCompletionError.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/net/NetworkSession.h"
#include "VeloryCore/transcription/net/RetryAndDeadline.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace velory {
namespace {

using nlohmann::json;

bool sameHeaderName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string requestBody(const std::string& model, std::string_view system, std::string_view user,
                        double temperature, int maxTokens) {
    const json body = {
        {"model", model},
        {"messages",
         json::array({{{"role", "system"}, {"content", std::string(system)}},
                      {{"role", "user"}, {"content", std::string(user)}}})},
        {"temperature", temperature},
        {"stream", false},
        {"max_completion_tokens", static_cast<long long>(maxTokens) + ChatClient::completionTokenReserve},
        {"reasoning_effort", "low"},
        {"include_reasoning", false},
    };
    // A transcript with a broken UTF-8 sequence still goes out, with U+FFFD in its place.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What a server could echo back of the credentials among the extra headers: every value but
// the content type's, and a bearer token also without its scheme word.
std::vector<std::string> sentCredentials(const ChatClient::Headers& headers) {
    constexpr std::string_view bearer = "Bearer ";
    std::vector<std::string> secrets;
    for (const auto& [name, value] : headers) {
        if (sameHeaderName(name, "Content-Type")) continue;
        secrets.push_back(value);
        if (value.starts_with(bearer)) secrets.push_back(value.substr(bearer.size()));
    }
    return secrets;
}

// Thrown inside the decoding step for a body that is JSON but not a chat answer.
struct MalformedAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const json& required(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw MalformedAnswer(std::string("missing key \"") + key + "\"");
    return *found;
}

const std::string& requiredString(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_string()) throw MalformedAnswer(std::string("\"") + key + "\" is not a string");
    return value.get_ref<const std::string&>();
}

struct Choice {
    ChatMessage message;
    std::optional<std::string> finishReason;
};

// Every choice must be well formed, as a strict decoder of the whole answer would demand,
// although only the first one is used.
std::vector<Choice> decodeChoices(const std::string& body) {
    const json answer = json::parse(body);
    if (!answer.is_object()) throw MalformedAnswer("the answer is not a JSON object");
    const json& choices = required(answer, "choices");
    if (!choices.is_array()) throw MalformedAnswer("\"choices\" is not an array");
    std::vector<Choice> decoded;
    decoded.reserve(choices.size());
    for (const json& choice : choices) {
        if (!choice.is_object()) throw MalformedAnswer("a choice is not an object");
        const json& message = required(choice, "message");
        if (!message.is_object()) throw MalformedAnswer("\"message\" is not an object");
        Choice entry{{requiredString(message, "role"), requiredString(message, "content")}, std::nullopt};
        if (const auto reason = choice.find("finish_reason"); reason != choice.end() && !reason->is_null()) {
            if (!reason->is_string()) throw MalformedAnswer("\"finish_reason\" is not a string");
            entry.finishReason = reason->get<std::string>();
        }
        decoded.push_back(std::move(entry));
    }
    return decoded;
}

}  // namespace

ChatClient::ChatClient(std::string endpoint, Headers headers, std::string model, double temperature,
                       std::shared_ptr<HttpSession> session)
    : endpoint_(std::move(endpoint)),
      headers_(std::move(headers)),
      model_(std::move(model)),
      temperature_(temperature),
      session_(session ? std::move(session) : NetworkSession::shared()) {}

ChatClient ChatClient::withAPIKey(std::string endpoint, std::string_view apiKey, std::string model,
                                  double temperature, std::shared_ptr<HttpSession> session) {
    return ChatClient(std::move(endpoint), Headers{{"Authorization", "Bearer " + std::string(apiKey)}},
                      std::move(model), temperature, std::move(session));
}

std::string ChatClient::sendOnce(std::string_view system, std::string_view user, int maxTokens,
                                 std::stop_token stop) const {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.timeout = requestTimeout;
    request.headers.emplace_back("Content-Type", "application/json");
    for (const auto& [name, value] : headers_) {
        const auto same = std::find_if(request.headers.begin(), request.headers.end(),
                                       [&name](const auto& header) { return sameHeaderName(header.first, name); });
        if (same != request.headers.end())
            same->second = value;
        else
            request.headers.emplace_back(name, value);
    }
    const std::string body = requestBody(model_, system, user, temperature_, maxTokens);
    request.body.assign(body.begin(), body.end());

    const HttpResponse response = session_->send(request, std::move(stop));
    NetworkSession::markUsed(session_->clock().wallNow());

    if (!response.isHttp()) throw GroqAPIError::invalidResponse();
    if (!response.isSuccess()) throw GroqAPIError::httpError(response.statusCode, response.body, sentCredentials(headers_));

    std::vector<Choice> choices;
    try {
        choices = decodeChoices(response.body);
    } catch (const json::exception& error) {
        throw GroqAPIError::decodingFailed(error.what(), sentCredentials(headers_));
    } catch (const MalformedAnswer& error) {
        throw GroqAPIError::decodingFailed(error.what(), sentCredentials(headers_));
    }
    if (choices.empty()) throw GroqAPIError::invalidResponse();
    if (choices.front().finishReason == "length") throw TruncatedCompletionError();
    return std::move(choices.front().message.content);
}

std::string ChatClient::complete(std::string_view system, std::string_view user, int maxRetries, int maxTokens,
                                 std::stop_token stop) const {
    return withRetry(
        maxRetries, std::chrono::milliseconds(250), false,
        [&] { return sendOnce(system, user, maxTokens, stop); }, stop, session_->clock());
}

}  // namespace velory
