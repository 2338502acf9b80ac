// ProxyCorrectionProvider: correction by the chat endpoint of the application's hosted
// service, authenticated with the user's service key in the service's own header (never
// Authorization, never logged). The service's refusals arrive as GroqAPIError with the
// service's error code in the body; this provider does not read the code.
//
// The application builds one per dictation or session in proxy mode when a service key
// is stored. Immutable; correct() may run on many threads at once.
#pragma once

#include "VeloryCore/correction/ChatCorrectionProvider.h"

#include <memory>
#include <string>

namespace velory {

class ProxyCorrectionProvider final : public ChatCorrectionProvider {
public:
    // `endpoint`: the service's "/v1/chat" URL (ProxyAPI::chatURL()); empty when the build
    // has no proxy service, and then every request throws ServiceNotConfiguredError. A null
    // session means NetworkSession::shared().
    ProxyCorrectionProvider(std::string endpoint, std::string_view serviceKey, std::string model,
                            std::shared_ptr<HttpSession> session = nullptr);

private:
    void checkConfigured() const override;
};

}  // namespace velory
