// ConnectionWarmer: opens the connection to the host the next request will use ahead of
// need (name lookup, TCP and TLS handshakes), by sending a HEAD request, at most once per
// minimum interval per host. Any HTTP reply counts as a success; a failure clears the
// host's record so the next warm() of it tries again at once.
//
// The application core owns one for the whole run. warm() returns at once; the request
// runs on a thread the warmer owns, which its destructor stops and joins. All members may
// be called from any thread.
#pragma once

#include "VeloryCore/support/Clock.h"

#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace velory {

class HttpSession;

class ConnectionWarmer {
public:
    // `session` null: warm the shared session of NetworkSession, replacing it first when it
    // has sat idle too long, and record the reply as its last use. `clock` gives the wall
    // time the interval is measured in.
    ConnectionWarmer(std::shared_ptr<HttpSession> session, Clock::Duration minimumInterval,
                     Clock& clock = Clock::system());
    ~ConnectionWarmer();

    ConnectionWarmer(const ConnectionWarmer&) = delete;
    ConnectionWarmer& operator=(const ConnectionWarmer&) = delete;

    void warm(const std::string& url);

    // Admits `host` when it was never warmed or its last warm-up is at least the minimum
    // interval old, and records it as warmed now.
    bool shouldWarm(const std::string& host);

    // Waits for the warm-ups already started to finish (they are not cancelled).
    void waitUntilIdle();

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void run(const std::string& url, const std::string& host, std::stop_token stop);

    const std::shared_ptr<HttpSession> injectedSession_;
    const Clock::Duration minimumInterval_;
    Clock& clock_;
    std::mutex mutex_;
    std::map<std::string, Clock::WallTime> lastWarmed_;
    std::mutex workersMutex_;
    std::vector<Worker> workers_;
};

}  // namespace velory
