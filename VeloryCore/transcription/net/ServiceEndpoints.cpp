#include "VeloryCore/transcription/net/ServiceEndpoints.h"

#include <cstdlib>

#ifndef VELORY_PROXY_HOST
#define VELORY_PROXY_HOST ""
#endif

namespace velory {
namespace {

std::string baseFrom(const char* variable, std::string_view builtIn) {
    const char* overridden = std::getenv(variable);
    std::string base = overridden && *overridden ? overridden : std::string(builtIn);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string joined(const std::string& base, std::string_view path) {
    return base.empty() ? std::string() : base + std::string(path);
}

}  // namespace

const std::string& GroqAPI::baseURL() {
    static const std::string base = baseFrom("VELORY_GROQ_BASE_URL", "https://api.groq.com");
    return base;
}
std::string GroqAPI::transcriptionsURL() { return baseURL() + "/openai/v1/audio/transcriptions"; }
std::string GroqAPI::chatCompletionsURL() { return baseURL() + "/openai/v1/chat/completions"; }

const std::string& OpenAIAPI::baseURL() {
    static const std::string base = baseFrom("VELORY_OPENAI_BASE_URL", "https://api.openai.com");
    return base;
}
std::string OpenAIAPI::transcriptionsURL() { return baseURL() + "/v1/audio/transcriptions"; }

const std::string& ProxyAPI::baseURL() {
    static const std::string base = baseFrom("VELORY_PROXY_BASE_URL", VELORY_PROXY_HOST);
    return base;
}
std::string ProxyAPI::transcribeURL() { return joined(baseURL(), "/v1/transcribe"); }
std::string ProxyAPI::chatURL() { return joined(baseURL(), "/v1/chat"); }
std::string ProxyAPI::healthURL() { return joined(baseURL(), "/health"); }

}  // namespace velory
