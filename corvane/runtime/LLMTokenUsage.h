#pragma once

#include <cstdint>

namespace corvane {

// Token counts that a vendor reported for one answer.
struct LLMTokenUsage {
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;

    // The sum of the two; it saturates instead of overflowing on absurd counts from a server.
    std::int64_t totalTokens() const;

    bool operator==(const LLMTokenUsage&) const = default;
};

}  // namespace corvane
