#pragma once

#include <functional>
#include <optional>
#include <stop_token>

#include "corvane/clients/Sleeper.h"
#include "corvane/runtime/Error.h"
#include "corvane/runtime/LLMRetryConfig.h"

namespace corvane {

// How one attempt of a model request failed.
struct LLMAttemptFailure {
    Error error;
    // The attempt had already handed chunks to the consumer. Such an attempt is never sent again:
    // the new answer's chunks would follow the old ones, and the user would see the text twice and
    // its usage would be counted twice.
    bool deliveredOutput = false;
};

// One attempt: nothing when it succeeded.
using LLMAttempt = std::function<std::optional<LLMAttemptFailure>()>;

// Runs `attempt` under the retry policy and gives nothing on success or the error that ended the
// tries. Without a policy, or with no retries, it runs once and `cancellation` is not consulted.
// Otherwise a failure that LLMRetryConfig::isRetryable accepts (with the status of an httpError)
// and that delivered no output is tried again, up to maxRetries times, after waits of base,
// 2 x base, 4 x base ... seconds capped at the maximum; each wait is logged as
// "[LLM retry] attempt n/max failed: <description>, retry in <delay>s". Cancellation is checked
// before the first attempt and after every wait, and it cuts a wait short: the result is then
// AgentError::cancelled.
std::optional<Error> withLLMRetry(const std::optional<LLMRetryConfig>& retryConfig, std::stop_token cancellation,
                                  const Sleeper& sleeper, const LLMAttempt& attempt);

}  // namespace corvane
