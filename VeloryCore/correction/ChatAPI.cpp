#include "VeloryCore/correction/ChatAPI.h"

#include "VeloryCore/transcription/net/ServiceEndpoints.h"

namespace velory {

const std::string& ChatAPI::groqURL() {
    static const std::string url = GroqAPI::chatCompletionsURL();
    return url;
}

const std::string& ChatAPI::openAIURL() {
    static const std::string url = OpenAIAPI::baseURL() + "/v1/chat/completions";
    return url;
}

}  // namespace velory
