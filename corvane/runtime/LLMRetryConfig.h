#pragma once

#include <optional>
#include <string>

namespace corvane {

class Error;

// How often and after which waits a failed model request is sent again. Read-only after
// construction; the constructor keeps the values sane instead of rejecting them.
class LLMRetryConfig {
public:
    // maxRetries below 0 becomes 0 and a base below 0.1 s becomes 0.1 s. The maximum is at least
    // the base as the caller gave it (before that base was raised).
    LLMRetryConfig(int maxRetries, double baseDelaySeconds, double maxDelaySeconds);

    // 3 retries after 1 s, doubling, at most 30 s.
    static const LLMRetryConfig& defaultConfig();

    int maxRetries() const { return maxRetries_; }
    double baseDelaySeconds() const { return baseDelaySeconds_; }
    double maxDelaySeconds() const { return maxDelaySeconds_; }

    // Whether another attempt may help after `error`, which came with the HTTP status `status`
    // when there was one: never for a cancelled run; 429 and 5xx yes, other 4xx no; without a
    // deciding status, only the transient transport failures (time-out, no connection, lost
    // connection, no network, name lookup, TLS handshake).
    static bool isRetryable(const Error& error, std::optional<int> status);

    // A delay in seconds as the retry log writes it: one decimal, so two seconds read "2.0".
    static std::string formatDelay(double seconds);

    bool operator==(const LLMRetryConfig&) const = default;

private:
    int maxRetries_;
    double baseDelaySeconds_;
    double maxDelaySeconds_;
};

}  // namespace corvane
