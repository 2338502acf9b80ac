// The hosts and endpoint paths of the services the cloud clients talk to. Paths are fixed;
// each base URL may be overridden once per process through an environment variable
// (VELORY_GROQ_BASE_URL, VELORY_OPENAI_BASE_URL, VELORY_PROXY_BASE_URL), read on first use,
// which is how a test run points the app at servers on 127.0.0.1. Clients also take their
// endpoint as a constructor argument.
//
// The proxy service's host is fixed at build time (the VELORY_PROXY_HOST cache variable);
// a build without one has no proxy service: isConfigured() is false and its URLs are empty.
#pragma once

#include <string>
#include <string_view>

namespace velory {

struct GroqAPI {
    GroqAPI() = delete;
    static const std::string& baseURL();           // "https://api.groq.com"
    static std::string transcriptionsURL();        // base + "/openai/v1/audio/transcriptions"
    static std::string chatCompletionsURL();       // base + "/openai/v1/chat/completions"
};

struct OpenAIAPI {
    OpenAIAPI() = delete;
    static constexpr std::string_view defaultModel = "whisper-1";
    static const std::string& baseURL();           // "https://api.openai.com"
    static std::string transcriptionsURL();        // base + "/v1/audio/transcriptions"
};

struct ProxyAPI {
    ProxyAPI() = delete;
    // The header that carries the user's service key. Never Authorization, never logged.
    static constexpr std::string_view serviceKeyHeader = "X-Velory-Service-Key";
    static const std::string& baseURL();           // empty when the build has no proxy service
    static bool isConfigured() { return !baseURL().empty(); }
    static std::string transcribeURL();            // base + "/v1/transcribe", or empty
    static std::string chatURL();                  // base + "/v1/chat", or empty
    static std::string healthURL();                // base + "/health", or empty
};

}  // namespace velory
