// HttpSession: the process's way of talking HTTP, on libcurl. One session shares its name
// lookups and TLS sessions between all its requests through one curl share handle (with
// lock callbacks, so any thread may use it), and keeps open connections for reuse in a
// small pool of connection caches that one request at a time checks out. (libcurl's own
// shared connection cache is not safe across concurrent threads, so connections are not
// put in the share handle.)
//
// Held by std::shared_ptr: clients keep the session they were built with, and a request
// keeps its session alive until it ends. Dropping the last reference closes the session's
// idle connections. send() may be called from any thread, by many threads at once.
//
// Every transfer keeps TLS verification on, follows no redirects, and refuses plain HTTP
// to anything but a loopback host, so no credential header ever travels in clear.
#pragma once

#include "VeloryCore/support/Clock.h"
#include "VeloryCore/transcription/net/HttpRequest.h"
#include "VeloryCore/transcription/net/HttpResponse.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace velory {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    struct Options {
        Clock* clock = nullptr;  // the time source of timeouts and stall checks; null: the system clock
        // How long a request may go without a byte moving, unless the request says otherwise.
        Clock::Duration requestTimeout = std::chrono::seconds(15);
        int maxIdleConnectionSets = 4;  // connection caches kept for reuse between requests
    };

    static std::shared_ptr<HttpSession> make(Options options);
    static std::shared_ptr<HttpSession> make() { return make(Options{}); }
    ~HttpSession();

    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends the request and waits for the whole reply. Throws NetworkError for transport
    // failures (a request that moves no byte for its timeout gives kind timedOut),
    // CancellationError when `stop` is requested, std::invalid_argument for a URL it will
    // not send to. Any HTTP status is a reply, not an error.
    HttpResponse send(const HttpRequest& request, std::stop_token stop = {});

    // The same, watching the upload: throws UploadStalledError when no body byte has gone
    // out for `stallTimeout` (see UploadStallWatchdog.h).
    HttpResponse sendWatchingUpload(const HttpRequest& request, Clock::Duration stallTimeout,
                                    std::stop_token stop = {});

    Clock& clock() const;

private:
    struct Impl;
    explicit HttpSession(Options options);
    HttpResponse transfer(const HttpRequest& request, std::optional<Clock::Duration> stallTimeout,
                          std::stop_token stop);

    std::unique_ptr<Impl> impl_;
};

}  // namespace velory
