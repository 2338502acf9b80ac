#include "VeloryCore/transcription/GroqAPIError.h"

#include "VeloryCore/domain/SecretRedactor.h"

#include <nlohmann/json.hpp>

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
    static constexpr std::string_view mask = "[REDACTED]";
    std::string body = isValidUtf8(bodyBytes) ? std::string(bodyBytes) : std::string("Unknown error");
    // The body is the server's text: it may echo a key back, so the description masks it.
    // The search goes on after the mask, which may itself hold a short key's letters.
    std::string shown = body;
    for (const std::string& secret : sentSecrets) {
        if (secret.empty()) continue;
        for (auto at = shown.find(secret); at != std::string::npos; at = shown.find(secret, at + mask.size()))
            shown.replace(at, secret.size(), mask);
    }
    std::string description =
        "Groq API error (HTTP " + std::to_string(statusCode) + "): " + SecretRedactor::redact(shown);
    return GroqAPIError(Kind::httpError, statusCode, std::move(body), {}, description);
}

GroqAPIError GroqAPIError::decodingFailed(std::string_view underlyingDescription) {
    std::string underlying(underlyingDescription);
    std::string description = "Failed to decode Groq API response: " + SecretRedactor::redact(underlying);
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
