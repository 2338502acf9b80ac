// GroqCorrectionProvider: correction by Groq's chat model with the user's own API key, sent
// as "Authorization: Bearer <key>". The key is held only by the chat client's headers and
// never logged.
//
// The application builds one per dictation or session when the cloud engine is chosen
// and a Groq key is stored. Immutable; correct() may run on many threads at once.
#pragma once

#include "VeloryCore/correction/ChatAPI.h"
#include "VeloryCore/correction/ChatCorrectionProvider.h"

#include <memory>
#include <string>
#include <string_view>

namespace velory {

class GroqCorrectionProvider final : public ChatCorrectionProvider {
public:
    static constexpr std::string_view defaultModel = "openai/gpt-oss-120b";

    // A null session means NetworkSession::shared(); the endpoint is ChatAPI::groqURL()
    // unless a test points it elsewhere.
    explicit GroqCorrectionProvider(std::string_view apiKey, std::string model = std::string(defaultModel),
                                    std::shared_ptr<HttpSession> session = nullptr,
                                    std::string endpoint = ChatAPI::groqURL());
};

}  // namespace velory
