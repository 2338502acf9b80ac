// ChatAPI: the chat-completions endpoints. Paths are fixed; hosts come from the service
// endpoints (and their per-process overrides for test runs). Each URL is built once, on
// first use; any thread.
#pragma once

#include <string>

namespace velory {

struct ChatAPI {
    ChatAPI() = delete;
    // Groq's host + "/openai/v1/chat/completions": the cloud correction provider's endpoint.
    static const std::string& groqURL();
    // OpenAI's host + "/v1/chat/completions"; nothing uses it today.
    static const std::string& openAIURL();
};

}  // namespace velory
