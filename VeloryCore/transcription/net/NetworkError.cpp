#include "VeloryCore/transcription/net/NetworkError.h"

#include "VeloryCore/domain/SecretRedactor.h"

#include <curl/curl.h>

#include <cerrno>

namespace velory {
namespace {

std::string describe(NetworkErrorKind kind, std::string_view detail) {
    std::string text;
    switch (kind) {
        case NetworkErrorKind::connectionLost: text = "The network connection was lost."; break;
        case NetworkErrorKind::notConnected: text = "The device is not connected to a network."; break;
        case NetworkErrorKind::timedOut: text = "The request timed out."; break;
        case NetworkErrorKind::cannotFindHost: text = "A server with the specified host name could not be found."; break;
        case NetworkErrorKind::cannotConnectToHost: text = "Could not connect to the server."; break;
        case NetworkErrorKind::dnsLookupFailed: text = "The host name lookup failed."; break;
        case NetworkErrorKind::other: text = "The network request failed."; break;
    }
    if (!detail.empty()) {
        text += " (";
        text += SecretRedactor::redact(detail);
        text += ")";
    }
    return text;
}

}  // namespace

std::string_view NetworkErrorKind::rawValue() const {
    switch (value) {
        case connectionLost: return "connectionLost";
        case notConnected: return "notConnected";
        case timedOut: return "timedOut";
        case cannotFindHost: return "cannotFindHost";
        case cannotConnectToHost: return "cannotConnectToHost";
        case dnsLookupFailed: return "dnsLookupFailed";
        case other: return "other";
    }
    return {};
}

std::optional<NetworkErrorKind> NetworkErrorKind::fromRawValue(std::string_view text) {
    for (Value v : allCases)
        if (NetworkErrorKind(v).rawValue() == text) return NetworkErrorKind(v);
    return std::nullopt;
}

NetworkError::NetworkError(NetworkErrorKind kind, int curlCode, std::string_view detail)
    : std::runtime_error(describe(kind, detail)), kind_(kind), curlCode_(curlCode) {}

NetworkErrorKind NetworkError::kindFor(int curlCode, long osErrno) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT:
            return NetworkErrorKind::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
            return NetworkErrorKind::cannotFindHost;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return NetworkErrorKind::dnsLookupFailed;
        case CURLE_COULDNT_CONNECT:
            // curl reports an unreachable network and a refused port alike; errno tells them apart.
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN) return NetworkErrorKind::notConnected;
            return NetworkErrorKind::cannotConnectToHost;
        // The peer went away after the exchange had begun: nothing came back, the reply broke
        // off before its announced length, or the socket was reset under a send or receive.
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return NetworkErrorKind::connectionLost;
        default:
            return NetworkErrorKind::other;
    }
}

std::string NetworkError::traceDescription() const {
    return "NetworkError(" + std::string(kind_.rawValue()) + ")";
}

}  // namespace velory
