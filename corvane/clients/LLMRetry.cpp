#include "corvane/clients/LLMRetry.h"

#include <algorithm>
#include <cmath>

#include "corvane/runtime/CorvaneLogger.h"

namespace corvane {

std::optional<Error> withLLMRetry(const std::optional<LLMRetryConfig>& retryConfig, std::stop_token cancellation,
                                  const Sleeper& sleeper, const LLMAttempt& attempt) {
    if (!retryConfig || retryConfig->maxRetries() <= 0) {
        auto failure = attempt();
        return failure ? std::optional<Error>(std::move(failure->error)) : std::nullopt;
    }
    if (cancellation.stop_requested()) return AgentError::cancelled();

    for (int failures = 1;; ++failures) {
        auto failure = attempt();
        if (!failure) return std::nullopt;
        auto& error = failure->error;
        const auto* http = error.as<LLMClientError>();
        if (failure->deliveredOutput || !LLMRetryConfig::isRetryable(error, http ? http->statusCode() : std::nullopt) ||
            failures > retryConfig->maxRetries())
            return std::move(error);

        const double delay =
            std::min(retryConfig->maxDelaySeconds(), retryConfig->baseDelaySeconds() * std::pow(2.0, failures - 1));
        CorvaneLogger::llm().notice("[LLM retry] attempt " + std::to_string(failures) + "/" +
                                    std::to_string(retryConfig->maxRetries()) + " failed: " + error.description() +
                                    ", retry in " + LLMRetryConfig::formatDelay(delay) + "s");
        sleeper.sleepFor(std::chrono::duration<double>(delay), cancellation);
        if (cancellation.stop_requested()) return AgentError::cancelled();
    }
}

}  // namespace corvane
