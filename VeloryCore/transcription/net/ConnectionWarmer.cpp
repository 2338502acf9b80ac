#include "VeloryCore/transcription/net/ConnectionWarmer.h"

#include "VeloryCore/transcription/net/CurlHandles.h"
#include "VeloryCore/transcription/net/HttpSession.h"
#include "VeloryCore/transcription/net/NetworkSession.h"

#include <atomic>

namespace velory {

ConnectionWarmer::ConnectionWarmer(std::shared_ptr<HttpSession> session, Clock::Duration minimumInterval,
                                   Clock& clock)
    : injectedSession_(std::move(session)), minimumInterval_(minimumInterval), clock_(clock) {}

ConnectionWarmer::~ConnectionWarmer() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(workersMutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.thread.request_stop();
    // jthread joins as `workers` goes.
}

void ConnectionWarmer::warm(const std::string& url) {
    if (!injectedSession_) NetworkSession::replaceIfIdle(clock_.wallNow(), NetworkSession::idleThreshold);
    const std::string host = curl::hostOf(url);
    if (host.empty() || !shouldWarm(host)) return;

    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(workersMutex_);
    std::erase_if(workers_, [](const Worker& w) { return w.finished->load(); });  // joins the finished ones
    workers_.push_back(Worker{std::jthread([this, url, host, finished](std::stop_token stop) {
                                  run(url, host, stop);
                                  finished->store(true);
                              }),
                              finished});
}

bool ConnectionWarmer::shouldWarm(const std::string& host) {
    const auto now = clock_.wallNow();
    std::lock_guard lock(mutex_);
    if (const auto found = lastWarmed_.find(host); found != lastWarmed_.end() && now - found->second < minimumInterval_)
        return false;
    // Recorded before the request goes out, so concurrent calls for one host send one request.
    lastWarmed_[host] = now;
    return true;
}

void ConnectionWarmer::waitUntilIdle() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(workersMutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.thread.join();
}

void ConnectionWarmer::run(const std::string& url, const std::string& host, std::stop_token stop) {
    HttpRequest request;
    request.method = "HEAD";
    request.url = url;
    request.timeout = std::chrono::seconds(5);
    try {
        const auto session = injectedSession_ ? injectedSession_ : NetworkSession::shared();
        session->send(request, stop);
        if (!injectedSession_) NetworkSession::markUsed(clock_.wallNow());
    } catch (...) {
        // A failed warm-up is silent; forgetting the host lets the next warm() try again at once.
        std::lock_guard lock(mutex_);
        lastWarmed_.erase(host);
    }
}

}  // namespace velory
