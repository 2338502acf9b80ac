#include "VeloryCore/transcription/net/RetryAndDeadline.h"

#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/net/NetworkError.h"

namespace velory {

bool isTransientFailure(const std::exception& error) {
    if (const auto* http = dynamic_cast<const GroqAPIError*>(&error))
        return http->isHttpError() && http->statusCode() >= 500 && http->statusCode() <= 599;
    if (const auto* network = dynamic_cast<const NetworkError*>(&error))
        return network->kind() == NetworkErrorKind::connectionLost;
    return false;
}

bool isCredentialError(const std::exception& error) {
    const auto* http = dynamic_cast<const GroqAPIError*>(&error);
    return http && http->isHttpError() && (http->statusCode() == 401 || http->statusCode() == 403);
}

bool isCredentialError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isCredentialError(e);
    } catch (...) {
        return false;
    }
}

}  // namespace velory
