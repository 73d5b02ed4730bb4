#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// One streaming POST as the clients hand it to the transport.
struct HttpRequest {
    // Marks a request as a streamed model request. It is internal to the process: the transport
    // takes it off before the request leaves.
    static constexpr std::string_view streamingMarkerName = "X-Corvane-SSE-Stream";
    static constexpr std::string_view streamingMarkerValue = "1";

    // A transfer fails with a time-out when nothing arrives for this long (connecting, waiting for
    // the headers or between body bytes). Generous, because reasoning models stay silent a while.
    static constexpr std::chrono::seconds defaultIdleTimeout{120};
    // ... and when the whole exchange takes longer than this.
    static constexpr std::chrono::seconds defaultTotalTimeout{600};

    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    std::chrono::seconds idleTimeout = defaultIdleTimeout;
    std::chrono::seconds totalTimeout = defaultTotalTimeout;
};

}  // namespace corvane
