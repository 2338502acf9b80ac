#include "VeloryCore/transcription/net/HttpSession.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/transcription/net/CurlHandles.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "VeloryCore/transcription/net/UploadStallWatchdog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

#ifndef VELORY_VERSION
#define VELORY_VERSION "0"
#endif

namespace velory {

struct HttpSession::Impl {
    Clock* clock;
    Clock::Duration requestTimeout;
    int maxIdleConnectionSets;
    // One lock per kind of shared data, as libcurl asks; indexed by curl_lock_data.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;
    curl::SharePtr share;  // after the locks: it must go before them
    std::mutex idleMutex;
    // Multi handles whose connection caches hold connections left open by earlier
    // requests. After the share handle: they close their connections before it goes.
    std::vector<curl::MultiPtr> idleConnectionSets;

    static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->shareLocks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlockShare(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->shareLocks.at(static_cast<std::size_t>(data)).unlock();
    }

    curl::MultiPtr checkOut() {
        {
            std::lock_guard lock(idleMutex);
            if (!idleConnectionSets.empty()) {
                curl::MultiPtr multi = std::move(idleConnectionSets.back());
                idleConnectionSets.pop_back();
                return multi;
            }
        }
        curl::MultiPtr multi(curl_multi_init());
        if (!multi) throw std::bad_alloc();
        return multi;
    }

    void checkIn(curl::MultiPtr multi) {
        {
            std::lock_guard lock(idleMutex);
            if (static_cast<int>(idleConnectionSets.size()) < maxIdleConnectionSets) {
                idleConnectionSets.push_back(std::move(multi));
                return;
            }
        }
        // More sets than are kept: this one closes its connections here, outside the lock.
    }
};

namespace {

bool isLoopbackHost(std::string_view host) {
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost" || host == "::1";
}

// What one transfer collects from curl's callbacks, all on the thread that runs it.
struct TransferState {
    Clock& clock;
    HttpResponse response;
    std::optional<UploadProgressTracker> upload;
    Clock::MonotonicTime lastActivity;
    curl_off_t uploaded = 0;
    curl_off_t downloaded = 0;

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<TransferState*>(user);
        self->response.body.append(data, size * count);
        return size * count;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<TransferState*>(user);
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            self->response.headers.clear();  // a new status line: interim replies are dropped
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            self->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return size * count;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t downloadedNow, curl_off_t, curl_off_t uploadedNow) {
        auto* self = static_cast<TransferState*>(user);
        const auto now = self->clock.now();
        if (uploadedNow != self->uploaded || downloadedNow != self->downloaded) {
            self->uploaded = uploadedNow;
            self->downloaded = downloadedNow;
            self->lastActivity = now;
        }
        if (self->upload) self->upload->recordSent(uploadedNow, now);
        return 0;
    }
};

enum class Abort { none, cancelled, stalled, timedOut };

int millisecondsUntil(Clock::MonotonicTime now, Clock::MonotonicTime then) {
    if (then <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
    return static_cast<int>(std::min<long long>(ms, 1000));
}


curl::SlistPtr headerList(const HttpRequest& request) {
    curl::SlistPtr headers;
    for (const auto& [name, value] : request.headers) {
        // A line break would let a value (a pasted key, say) start a header of its own.
        // The message names the header only: its value may be a secret.
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            throw std::invalid_argument("Refusing to send a malformed \"" + SecretRedactor::redact(name) + "\" header.");
        // "Name;" is curl's spelling of a header sent with an empty value ("Name:" would drop it).
        curl::appendHeader(headers, value.empty() ? name + ";" : name + ": " + value);
    }
    // No "Expect: 100-continue" round trip before the body: it costs a wait on servers
    // that do not answer it, and the body is small.
    curl::appendHeader(headers, "Expect:");
    return headers;
}

void configure(CURL* handle, const HttpRequest& request, Clock::Duration timeout, CURLSH* share, curl_slist* headers,
               char* errorBuffer, TransferState& state) {
    curl::setOption(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl::setOption(handle, CURLOPT_URL, request.url.c_str());
    curl::setOption(handle, CURLOPT_SHARE, share);
    curl::setOption(handle, CURLOPT_NOSIGNAL, 1L);
    curl::setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl::setOption(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl::setOption(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl::setOption(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl::setOption(handle, CURLOPT_USERAGENT, "velory/" VELORY_VERSION);
    curl::setOption(handle, CURLOPT_CONNECTTIMEOUT_MS,
                    static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()));
    curl::setOption(handle, CURLOPT_HTTPHEADER, headers);
    curl::setOption(handle, CURLOPT_WRITEFUNCTION, &TransferState::onBody);
    curl::setOption(handle, CURLOPT_WRITEDATA, static_cast<void*>(&state));
    curl::setOption(handle, CURLOPT_HEADERFUNCTION, &TransferState::onHeader);
    curl::setOption(handle, CURLOPT_HEADERDATA, static_cast<void*>(&state));
    curl::setOption(handle, CURLOPT_XFERINFOFUNCTION, &TransferState::onProgress);
    curl::setOption(handle, CURLOPT_XFERINFODATA, static_cast<void*>(&state));
    curl::setOption(handle, CURLOPT_NOPROGRESS, 0L);

    if (request.method == "HEAD") {
        curl::setOption(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && request.body.empty()) {
        curl::setOption(handle, CURLOPT_HTTPGET, 1L);
    } else {
        curl::setOption(handle, CURLOPT_POST, 1L);
        curl::setOption(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl::setOption(handle, CURLOPT_POSTFIELDS, static_cast<const void*>(request.body.data()));
        if (request.method != "POST") curl::setOption(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

// Drives the transfer until it ends or must be abandoned. Waits on the sockets, waking at
// least every check period while an upload is watched, and at once on a stop request.
Abort run(CURLM* multi, TransferState& state, std::optional<Clock::Duration> stallTimeout, Clock::Duration timeout,
          const std::stop_token& stop) {
    // curl_multi_wakeup is safe from any thread; its failure only means the poll ends on
    // its own timeout instead.
    std::stop_callback wakeOnStop(stop, [multi] { (void)curl_multi_wakeup(multi); });
    const Clock::Duration checkEvery =
        stallTimeout ? UploadProgressTracker::checkInterval(*stallTimeout) : std::chrono::milliseconds(250);
    auto nextCheck = state.lastActivity + checkEvery;
    for (;;) {
        int running = 0;
        curl::checkMulti(curl_multi_perform(multi, &running), "curl_multi_perform");
        if (running == 0) return Abort::none;
        if (stop.stop_requested()) return Abort::cancelled;
        const auto now = state.clock.now();
        if (state.upload && now >= nextCheck) {
            if (state.upload->isComplete()) {
                state.upload.reset();  // the body is out; only the request timeout applies now
            } else if (state.upload->isStalled(now)) {
                return Abort::stalled;
            }
            nextCheck = now + checkEvery;
        }
        const auto idleDeadline = state.lastActivity + timeout;
        if (now >= idleDeadline) return Abort::timedOut;
        const auto wakeAt = state.upload ? std::min(nextCheck, idleDeadline) : idleDeadline;
        curl::checkMulti(curl_multi_poll(multi, nullptr, 0, millisecondsUntil(now, wakeAt), nullptr), "curl_multi_poll");
    }
}

}  // namespace

HttpSession::HttpSession(Options options) : impl_(std::make_unique<Impl>()) {
    curl::ensureGlobalInit();
    impl_->clock = options.clock ? options.clock : &Clock::system();
    impl_->requestTimeout = options.requestTimeout;
    impl_->maxIdleConnectionSets = std::max(0, options.maxIdleConnectionSets);
    impl_->share.reset(curl_share_init());
    if (!impl_->share) throw std::bad_alloc();
    CURLSH* share = impl_->share.get();
    curl::setShareOption(share, CURLSHOPT_USERDATA, static_cast<void*>(impl_.get()));
    curl::setShareOption(share, CURLSHOPT_LOCKFUNC, &Impl::lockShare);
    curl::setShareOption(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlockShare);
    curl::setShareOption(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl::setShareOption(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpSession::~HttpSession() = default;

std::shared_ptr<HttpSession> HttpSession::make(Options options) {
    return std::shared_ptr<HttpSession>(new HttpSession(options));
}

Clock& HttpSession::clock() const { return *impl_->clock; }

HttpResponse HttpSession::send(const HttpRequest& request, std::stop_token stop) {
    return transfer(request, std::nullopt, std::move(stop));
}

HttpResponse HttpSession::sendWatchingUpload(const HttpRequest& request, Clock::Duration stallTimeout,
                                             std::stop_token stop) {
    return transfer(request, stallTimeout, std::move(stop));
}

HttpResponse HttpSession::transfer(const HttpRequest& request, std::optional<Clock::Duration> stallTimeout,
                                   std::stop_token stop) {
    const std::string scheme = curl::schemeOf(request.url);
    if (scheme != "https" && !(scheme == "http" && isLoopbackHost(curl::hostOf(request.url))))
        throw std::invalid_argument("Refusing to send a request that is not HTTPS to a non-loopback host.");
    if (stop.stop_requested()) throw CancellationError();

    const auto self = shared_from_this();  // the share handle outlives the easy handle
    Clock& clock = *impl_->clock;
    const Clock::Duration timeout = request.timeout.value_or(impl_->requestTimeout);
    const auto start = clock.now();
    TransferState state{clock, {}, std::nullopt, start};
    if (stallTimeout)
        state.upload = UploadProgressTracker{static_cast<std::int64_t>(request.body.size()), *stallTimeout, start, 0};

    // Everything the easy handle points at is declared before it, so it outlives the handle.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl::SlistPtr headers = headerList(request);
    curl::EasyPtr easy(curl_easy_init());
    if (!easy) throw std::bad_alloc();
    CURL* handle = easy.get();
    configure(handle, request, timeout, impl_->share.get(), headers.get(), errorBuffer, state);

    curl::MultiPtr multi = impl_->checkOut();
    curl::checkMulti(curl_multi_add_handle(multi.get(), handle), "curl_multi_add_handle");
    const Abort abort = run(multi.get(), state, stallTimeout, timeout, stop);

    CURLcode result = CURLE_OK;
    if (abort == Abort::none) {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
    }
    // Removing an unfinished transfer closes its connection, so a stalled or abandoned
    // connection is never reused.
    curl::checkMulti(curl_multi_remove_handle(multi.get(), handle), "curl_multi_remove_handle");
    impl_->checkIn(std::move(multi));

    switch (abort) {
        case Abort::cancelled: throw CancellationError();
        case Abort::stalled: throw UploadStalledError();
        case Abort::timedOut:
            throw NetworkError(NetworkErrorKind::timedOut, CURLE_OPERATION_TIMEDOUT, "no data moved within the timeout");
        case Abort::none: break;
    }
    if (result != CURLE_OK) {
        long osErrno = 0;
        if (curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno) != CURLE_OK) osErrno = 0;
        const std::string_view detail = errorBuffer[0] ? std::string_view(errorBuffer) : curl_easy_strerror(result);
        throw NetworkError(NetworkError::kindFor(result, osErrno), result, detail);
    }
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
    state.response.statusCode = static_cast<int>(status);
    return std::move(state.response);
}

}  // namespace velory
