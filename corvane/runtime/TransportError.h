#pragma once

#include <string>
#include <string_view>

namespace corvane {

// A failure of the HTTP transport itself (no usable HTTP answer). The retry policy and the
// application's "network unreachable" explanation decide by `kind`.
struct TransportError {
    enum class Kind {
        timedOut,
        cannotConnectToHost,
        networkConnectionLost,
        notConnectedToInternet,
        dnsLookupFailed,
        secureConnectionFailed,
        cannotFindHost,
        internationalRoamingOff,
        badServerResponse,
        other,
    };

    Kind kind = Kind::other;
    int code = 0;         // the transport library's own error code
    std::string message;  // the transport library's own text

    // A short Chinese text for the kind ("请求超时。"); for `other` the library's text follows.
    std::string description() const;
    std::string debugDescription() const;

    bool operator==(const TransportError&) const = default;
};

std::string_view transportErrorKindName(TransportError::Kind kind);

}  // namespace corvane
