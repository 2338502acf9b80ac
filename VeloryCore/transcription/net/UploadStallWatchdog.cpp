#include "VeloryCore/transcription/net/UploadStallWatchdog.h"

#include "VeloryCore/transcription/net/HttpSession.h"

namespace velory {

HttpResponse dataWithStallWatchdog(HttpSession& session, const HttpRequest& request, Clock::Duration stallTimeout,
                                   std::stop_token stop) {
    return session.sendWatchingUpload(request, stallTimeout, std::move(stop));
}

}  // namespace velory
