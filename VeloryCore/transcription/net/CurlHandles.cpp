#include "VeloryCore/transcription/net/CurlHandles.h"

#include <mutex>

namespace velory::curl {
namespace {

std::string urlPart(const std::string& url, CURLUPart part) {
    UrlPtr handle(curl_url());
    if (!handle) throw std::bad_alloc();
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    char* raw = nullptr;
    if (curl_url_get(handle.get(), part, &raw, 0) != CURLUE_OK) return {};
    StringPtr owned(raw);
    return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

void ensureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
            throw SetupError(std::string("curl_global_init failed: ") + curl_easy_strerror(code));
    });
}

std::string hostOf(const std::string& url) { return urlPart(url, CURLUPART_HOST); }

std::string schemeOf(const std::string& url) { return urlPart(url, CURLUPART_SCHEME); }

}  // namespace velory::curl
