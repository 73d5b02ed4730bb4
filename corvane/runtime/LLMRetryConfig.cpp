#include "corvane/runtime/LLMRetryConfig.h"

#include <algorithm>
#include <cstdio>

#include "corvane/runtime/Error.h"

namespace corvane {
namespace {

bool isTransientTransportFailure(const TransportError& error) {
    using K = TransportError::Kind;
    switch (error.kind) {
        case K::timedOut:
        case K::cannotConnectToHost:
        case K::networkConnectionLost:
        case K::notConnectedToInternet:
        case K::dnsLookupFailed:
        case K::secureConnectionFailed:
        case K::cannotFindHost:
        case K::internationalRoamingOff: return true;
        case K::badServerResponse:
        case K::other: return false;
    }
    return false;
}

}  // namespace

LLMRetryConfig::LLMRetryConfig(int maxRetries, double baseDelaySeconds, double maxDelaySeconds)
    : maxRetries_(std::max(maxRetries, 0)),
      baseDelaySeconds_(std::max(baseDelaySeconds, 0.1)),
      maxDelaySeconds_(std::max(maxDelaySeconds, baseDelaySeconds)) {}

const LLMRetryConfig& LLMRetryConfig::defaultConfig() {
    static const LLMRetryConfig config(3, 1.0, 30.0);
    return config;
}

bool LLMRetryConfig::isRetryable(const Error& error, std::optional<int> status) {
    if (error.isAgentCancelled()) return false;
    if (status) {
        if (*status == 429 || (*status >= 500 && *status <= 599)) return true;
        if (*status >= 400 && *status <= 499) return false;
    }
    if (const auto* transport = error.as<TransportError>()) return isTransientTransportFailure(*transport);
    return false;
}

std::string LLMRetryConfig::formatDelay(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
    return buffer;
}

}  // namespace corvane
