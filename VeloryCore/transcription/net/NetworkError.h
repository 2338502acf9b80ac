// NetworkError: a transfer that failed below HTTP (no reply, or the reply broke off).
// kind() is what retries and fall-backs decide on; the one mapping from libcurl's result
// codes to kinds lives in NetworkError.cpp. what() is an English sentence, with curl's
// own detail (redacted) appended. Immutable; safe to share between threads.
#pragma once

#include "VeloryCore/domain/TraceDescribable.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velory {

struct NetworkErrorKind {
    enum Value : std::uint8_t {
        connectionLost,       // the connection broke in the middle of the exchange
        notConnected,         // no network route at all
        timedOut,             // the request timeout passed
        cannotFindHost,       // the host name does not resolve
        cannotConnectToHost,  // the host resolves but refuses or cannot be reached
        dnsLookupFailed,      // the name lookup itself failed (resolver, proxy name)
        other                 // TLS, protocol and every other transport failure
    };
    constexpr NetworkErrorKind(Value v) : value(v) {}
    constexpr operator Value() const { return value; }
    static constexpr std::array<Value, 7> allCases{connectionLost, notConnected, timedOut, cannotFindHost,
                                                   cannotConnectToHost, dnsLookupFailed, other};
    std::string_view rawValue() const;
    static std::optional<NetworkErrorKind> fromRawValue(std::string_view text);
    Value value;
};

class NetworkError : public std::runtime_error, public TraceDescribable {
public:
    // `detail` is extra text from the transfer (curl's error buffer); it is redacted here.
    NetworkError(NetworkErrorKind kind, int curlCode, std::string_view detail = {});

    // The kind for a libcurl result code (CURLcode) and the socket's errno
    // (CURLINFO_OS_ERRNO, 0 when unknown). The one place that interprets curl's codes.
    static NetworkErrorKind kindFor(int curlCode, long osErrno);

    NetworkErrorKind kind() const { return kind_; }
    int curlCode() const { return curlCode_; }

    // "NetworkError(<kind>)".
    std::string traceDescription() const override;

private:
    NetworkErrorKind kind_;
    int curlCode_;
};

}  // namespace velory
