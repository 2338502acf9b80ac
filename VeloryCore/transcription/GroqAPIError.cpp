#include "VeloryCore/transcription/GroqAPIError.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/support/IcuText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velory {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t min = 0;
        char32_t cp = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, min = 0x80, cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, min = 0x800, cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, cp = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// A credential is recognised from this many of its first characters on: a parser's excerpt
// of a reply stops wherever the bad byte was, so an echoed key may show only its start.
constexpr std::size_t kRecognisedPrefix = 8;

// `text` as an error may show it: valid UTF-8 (malformed sequences become U+FFFD), every
// credential the request sent masked wherever it appears, whole or cut off after at least
// its first characters, then the redactor's rules.
std::string shownText(std::string_view text, std::span<const std::string> sentSecrets) {
    static constexpr std::string_view mask = "[REDACTED]";
    std::string shown = isValidUtf8(text) ? std::string(text) : icutext::toUtf8(icutext::fromUtf8(text));
    for (const std::string& secret : sentSecrets) {
        if (secret.empty()) continue;
        const std::string_view start = std::string_view(secret).substr(0, kRecognisedPrefix);
        // The search goes on after the mask, which may itself hold a short key's letters.
        for (auto at = shown.find(start); at != std::string::npos; at = shown.find(start, at + mask.size())) {
            std::size_t length = start.size();
            while (length < secret.size() && at + length < shown.size() && shown[at + length] == secret[length])
                ++length;
            shown.replace(at, length, mask);
        }
    }
    return SecretRedactor::redact(shown);
}

}  // namespace

GroqAPIError::GroqAPIError(Kind kind, int statusCode, std::string body, std::string underlying,
                           const std::string& description)
    : std::runtime_error(description),
      kind_(kind),
      statusCode_(statusCode),
      body_(std::move(body)),
      underlying_(std::move(underlying)) {}

GroqAPIError GroqAPIError::httpError(int statusCode, std::string_view bodyBytes, std::string_view sentSecret) {
    const std::string secret(sentSecret);
    return httpError(statusCode, bodyBytes, std::span<const std::string>(&secret, 1));
}

GroqAPIError GroqAPIError::httpError(int statusCode, std::string_view bodyBytes,
                                     std::span<const std::string> sentSecrets) {
    std::string body = isValidUtf8(bodyBytes) ? std::string(bodyBytes) : std::string("Unknown error");
    // The body is the server's text: it may echo a key back, so the description masks it.
    std::string description = "Groq API error (HTTP " + std::to_string(statusCode) + "): " + shownText(body, sentSecrets);
    return GroqAPIError(Kind::httpError, statusCode, std::move(body), {}, description);
}

GroqAPIError GroqAPIError::decodingFailed(std::string_view underlyingDescription, std::string_view sentSecret) {
    const std::string secret(sentSecret);
    return decodingFailed(underlyingDescription, std::span<const std::string>(&secret, 1));
}

GroqAPIError GroqAPIError::decodingFailed(std::string_view underlyingDescription,
                                         std::span<const std::string> sentSecrets) {
    // A parser's description quotes the reply, so it is shown text too, kept masked.
    std::string underlying = shownText(underlyingDescription, sentSecrets);
    std::string description = "Failed to decode Groq API response: " + underlying;
    return GroqAPIError(Kind::decodingFailed, 0, {}, std::move(underlying), description);
}

GroqAPIError GroqAPIError::invalidResponse() {
    return GroqAPIError(Kind::invalidResponse, 0, {}, {}, "Invalid response from Groq API.");
}

std::optional<ProxyErrorCode> GroqAPIError::proxyErrorCode() const {
    if (kind_ != Kind::httpError) return std::nullopt;
    const auto json = nlohmann::json::parse(body_, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return std::nullopt;
    const auto code = json.find("code");
    if (code == json.end() || !code->is_string()) return std::nullopt;  // absent, null or not text
    return ProxyErrorCode::fromRawValue(code->get_ref<const std::string&>());
}

std::string GroqAPIError::traceDescription() const {
    return isHttpError() ? "HTTP " + std::to_string(statusCode_) : "GroqAPIError";
}

}  // namespace velory
