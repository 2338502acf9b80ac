// NetworkReachability: the platform's network path status and its changes. Owned by the
// network monitor; the handler may be called on any thread, never after the destructor
// has returned.
#pragma once

#include <functional>

namespace velory::app {

enum class Reachability { unknown, disconnected, local, site, online };

class NetworkReachability {
public:
    using Handler = std::function<void(Reachability)>;

    virtual ~NetworkReachability() = default;

    // Starts delivering the current status and every change to `handler`; false when the
    // platform has no way to tell, and then nothing is delivered.
    virtual bool start(Handler handler) = 0;
};

}  // namespace velory::app
