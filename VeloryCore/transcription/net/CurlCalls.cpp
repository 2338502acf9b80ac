// The network layer's definitions of libcurl's functions: libcurl is not linked into the
// program but opened on the first call (OnDemandLibrary), so the idle application maps none
// of it. The fixed-argument functions forward as they are; the four that take their value
// through `...` read it by the type libcurl itself reads for that option and pass it on.
#include "VeloryCore/support/OnDemandLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

namespace {

velory::OnDemandLibrary& curlLibrary() {
    static velory::OnDemandLibrary library("libcurl.so.4");
    return library;
}

// A function pointer passed through `...`; every kind of callback is read as one of these.
using CurlCallback = void (*)();

}  // namespace

#define VELORY_CURL_FUNCTIONS(X)                                                                                \
    X(CURLcode, curl_global_init, (long a0), (a0))                                                              \
    X(CURL*, curl_easy_init, (void), ())                                                                        \
    X(void, curl_easy_cleanup, (CURL * a0), (a0))                                                               \
    X(CURLcode, curl_easy_perform, (CURL * a0), (a0))                                                           \
    X(const char*, curl_easy_strerror, (CURLcode a0), (a0))                                                     \
    X(const char*, curl_multi_strerror, (CURLMcode a0), (a0))                                                   \
    X(const char*, curl_share_strerror, (CURLSHcode a0), (a0))                                                  \
    X(CURLU*, curl_url, (void), ())                                                                             \
    X(void, curl_url_cleanup, (CURLU * a0), (a0))                                                               \
    X(CURLUcode, curl_url_set, (CURLU * a0, CURLUPart a1, const char* a2, unsigned int a3), (a0, a1, a2, a3))   \
    X(CURLUcode, curl_url_get, (CURLU * a0, CURLUPart a1, char** a2, unsigned int a3), (a0, a1, a2, a3))        \
    X(curl_slist*, curl_slist_append, (curl_slist * a0, const char* a1), (a0, a1))                              \
    X(void, curl_slist_free_all, (curl_slist * a0), (a0))                                                       \
    X(CURLSH*, curl_share_init, (void), ())                                                                     \
    X(CURLSHcode, curl_share_cleanup, (CURLSH * a0), (a0))                                                      \
    X(CURLM*, curl_multi_init, (void), ())                                                                      \
    X(CURLMcode, curl_multi_cleanup, (CURLM * a0), (a0))                                                        \
    X(CURLMcode, curl_multi_add_handle, (CURLM * a0, CURL* a1), (a0, a1))                                       \
    X(CURLMcode, curl_multi_remove_handle, (CURLM * a0, CURL* a1), (a0, a1))                                    \
    X(CURLMcode, curl_multi_perform, (CURLM * a0, int* a1), (a0, a1))                                           \
    X(CURLMcode, curl_multi_poll, (CURLM * a0, curl_waitfd * a1, unsigned int a2, int a3, int* a4),             \
      (a0, a1, a2, a3, a4))                                                                                     \
    X(CURLMcode, curl_multi_wakeup, (CURLM * a0), (a0))                                                         \
    X(CURLMsg*, curl_multi_info_read, (CURLM * a0, int* a1), (a0, a1))                                          \
    X(void, curl_free, (void* a0), (a0))                                                                        \
    X(void, curl_mime_free, (curl_mime * a0), (a0))

#define VELORY_CURL_FORWARD(returnType, name, parameters, arguments) \
    VELORY_FORWARD_ON_DEMAND(curlLibrary(), returnType, name, parameters, arguments)
VELORY_CURL_FUNCTIONS(VELORY_CURL_FORWARD)
#undef VELORY_CURL_FORWARD

namespace {

// Calls `real` with the one value that follows `option` in `values`, read as libcurl reads
// it: an option's number says its type (long below 10000, then an object, a function, a
// curl_off_t and a blob, each pointer-sized or 64-bit on this platform).
template <typename Result, typename Handle, typename Option>
Result passCurlOption(Result (*real)(Handle, Option, ...), Handle handle, Option option, va_list values) {
    const auto number = static_cast<long>(option);
    if (number < CURLOPTTYPE_OBJECTPOINT) return real(handle, option, va_arg(values, long));
    if (number < CURLOPTTYPE_FUNCTIONPOINT) return real(handle, option, va_arg(values, void*));
    if (number < CURLOPTTYPE_OFF_T) return real(handle, option, va_arg(values, CurlCallback));
    if (number < CURLOPTTYPE_BLOB) return real(handle, option, va_arg(values, curl_off_t));
    return real(handle, option, va_arg(values, void*));
}

template <typename Function>
Function curlFunction(const char* name) {
    return reinterpret_cast<Function>(curlLibrary().symbol(name));
}

}  // namespace

VELORY_ON_DEMAND_DEFINITION CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    static const auto real = curlFunction<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
    va_list values;
    va_start(values, option);
    const CURLcode result = passCurlOption(real, curl, option, values);
    va_end(values);
    return result;
}

VELORY_ON_DEMAND_DEFINITION CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
    static const auto real = curlFunction<CURLMcode (*)(CURLM*, CURLMoption, ...)>("curl_multi_setopt");
    va_list values;
    va_start(values, option);
    const CURLMcode result = passCurlOption(real, multi, option, values);
    va_end(values);
    return result;
}

// Every piece of information is written through a pointer.
VELORY_ON_DEMAND_DEFINITION CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    static const auto real = curlFunction<CURLcode (*)(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
    va_list values;
    va_start(values, info);
    void* destination = va_arg(values, void*);
    va_end(values);
    return real(curl, info, destination);
}

// The share options are numbered apart: what to share is an int (curl_lock_data), the lock
// and unlock callbacks functions, the user data a pointer.
VELORY_ON_DEMAND_DEFINITION CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    static const auto real = curlFunction<CURLSHcode (*)(CURLSH*, CURLSHoption, ...)>("curl_share_setopt");
    va_list values;
    va_start(values, option);
    CURLSHcode result = CURLSHE_BAD_OPTION;
    switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE: result = real(share, option, va_arg(values, int)); break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC: result = real(share, option, va_arg(values, CurlCallback)); break;
    default: result = real(share, option, va_arg(values, void*)); break;
    }
    va_end(values);
    return result;
}
