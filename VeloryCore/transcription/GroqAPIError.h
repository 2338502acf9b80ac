// GroqAPIError: the one HTTP-level error of every cloud client (Groq, OpenAI, the proxy
// service, chat completions). Callers decide on retries and fall-backs from kind(),
// statusCode() and proxyErrorCode(), never from what().
//
// what() is the English description the user may see; text that came from the server is
// passed through the secret redactor before it goes into it. body() keeps the reply as it
// arrived, for machine reading (the proxy service's error code); do not log it unredacted.
// Immutable; safe to share between threads.
#pragma once

#include "VeloryCore/domain/TraceDescribable.h"
#include "VeloryCore/transcription/ProxyErrorCode.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velory {

class GroqAPIError : public std::runtime_error, public TraceDescribable {
public:
    enum class Kind : std::uint8_t { httpError, decodingFailed, invalidResponse };

    // A reply whose status lies outside 200 to 299. `bodyBytes` is the raw reply body; it
    // is kept as text when it is valid UTF-8, else replaced by "Unknown error". A server
    // may echo the credential it was sent: `sentSecret`, when given, is masked in what()
    // wherever it appears, whatever its letters, also when cut off after its first eight
    // characters. what() is always valid UTF-8.
    static GroqAPIError httpError(int statusCode, std::string_view bodyBytes, std::string_view sentSecret = {});
    // The same for a request that carried several credentials (a chat client's headers).
    static GroqAPIError httpError(int statusCode, std::string_view bodyBytes, std::span<const std::string> sentSecrets);
    // A 2xx reply that is not the expected JSON; `underlyingDescription` says why. It may
    // quote the reply (a parser's excerpt), so the credentials sent are masked in it as in
    // httpError, and it is kept as valid UTF-8.
    static GroqAPIError decodingFailed(std::string_view underlyingDescription, std::string_view sentSecret = {});
    static GroqAPIError decodingFailed(std::string_view underlyingDescription, std::span<const std::string> sentSecrets);
    // Not an HTTP reply at all (or, for chains, no provider to try).
    static GroqAPIError invalidResponse();

    Kind kind() const { return kind_; }
    bool isHttpError() const { return kind_ == Kind::httpError; }
    // The HTTP status of an httpError; 0 for the other kinds.
    int statusCode() const { return statusCode_; }
    // The reply body of an httpError (UTF-8 or "Unknown error"); empty for the other kinds.
    const std::string& body() const { return body_; }
    // The decoder's description of a decodingFailed, masked as what() is; empty for the
    // other kinds.
    const std::string& underlyingDescription() const { return underlying_; }

    // The proxy service's machine-readable code in an httpError's JSON body ({"code": ...});
    // none for the other kinds, for bodies that are not such an object, and unknown codes.
    std::optional<ProxyErrorCode> proxyErrorCode() const;

    // "HTTP <status>" for an httpError, else "GroqAPIError".
    std::string traceDescription() const override;

private:
    GroqAPIError(Kind kind, int statusCode, std::string body, std::string underlying,
                 const std::string& description);

    Kind kind_;
    int statusCode_;
    std::string body_;
    std::string underlying_;
};

}  // namespace velory
