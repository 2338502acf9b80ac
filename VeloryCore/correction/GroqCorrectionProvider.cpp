#include "VeloryCore/correction/GroqCorrectionProvider.h"

#include <utility>

namespace velory {

GroqCorrectionProvider::GroqCorrectionProvider(std::string_view apiKey, std::string model,
                                               std::shared_ptr<HttpSession> session, std::string endpoint)
    : ChatCorrectionProvider(ChatClient::withAPIKey(std::move(endpoint), apiKey, std::move(model), temperature,
                                                    std::move(session))) {}

}  // namespace velory
