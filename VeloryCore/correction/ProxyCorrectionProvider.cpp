#include "VeloryCore/correction/ProxyCorrectionProvider.h"

#include "VeloryCore/transcription/ServiceNotConfiguredError.h"
#include "VeloryCore/transcription/net/ServiceEndpoints.h"

#include <utility>

namespace velory {

ProxyCorrectionProvider::ProxyCorrectionProvider(std::string endpoint, std::string_view serviceKey, std::string model,
                                                 std::shared_ptr<HttpSession> session)
    : ChatCorrectionProvider(ChatClient(std::move(endpoint),
                                        ChatClient::Headers{{std::string(ProxyAPI::serviceKeyHeader),
                                                             std::string(serviceKey)}},
                                        std::move(model), temperature, std::move(session))) {}

void ProxyCorrectionProvider::checkConfigured() const {
    if (client().endpoint().empty()) throw ServiceNotConfiguredError("proxy service");
}

}  // namespace velory
