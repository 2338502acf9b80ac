// RAII holders for libcurl's C handles, and the checked way to set their options. Only
// the network layer's .cpp files include this header, so curl's C header stays out of
// every public one. Destructors never throw; every option that fails to set throws.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace velory::curl {

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct ShareDeleter {
    void operator()(CURLSH* handle) const noexcept { curl_share_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const noexcept { curl_mime_free(mime); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct FreeDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};

using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using SharePtr = std::unique_ptr<CURLSH, ShareDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
using MimePtr = std::unique_ptr<curl_mime, MimeDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using StringPtr = std::unique_ptr<char, FreeDeleter>;

// curl_global_init, exactly once per process, before the first handle is made.
void ensureGlobalInit();

// A failure to set up a handle: a programming or resource error, never a network one.
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename Value>
void setOption(CURL* easy, CURLoption option, Value value) {
    if (const CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK)
        throw SetupError(std::string("curl_easy_setopt failed: ") + curl_easy_strerror(code));
}

template <typename Value>
void setShareOption(CURLSH* share, CURLSHoption option, Value value) {
    if (const CURLSHcode code = curl_share_setopt(share, option, value); code != CURLSHE_OK)
        throw SetupError(std::string("curl_share_setopt failed: ") + curl_share_strerror(code));
}

template <typename Value>
void setMultiOption(CURLM* multi, CURLMoption option, Value value) {
    if (const CURLMcode code = curl_multi_setopt(multi, option, value); code != CURLM_OK)
        throw SetupError(std::string("curl_multi_setopt failed: ") + curl_multi_strerror(code));
}

inline void checkMulti(CURLMcode code, const char* what) {
    if (code != CURLM_OK) throw SetupError(std::string(what) + " failed: " + curl_multi_strerror(code));
}

// Appends to a header list; curl_slist_append returns null (and keeps the old list) when
// it cannot allocate.
inline void appendHeader(SlistPtr& list, const std::string& line) {
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (!extended) throw std::bad_alloc();
    (void)list.release();
    list.reset(extended);
}

// The host of a URL, lower-cased by curl's parser; empty when the URL has none or does
// not parse.
std::string hostOf(const std::string& url);
// The scheme of a URL ("https", "http"), empty when it does not parse.
std::string schemeOf(const std::string& url);

}  // namespace velory::curl
