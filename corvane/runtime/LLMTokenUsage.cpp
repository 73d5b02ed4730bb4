#include "corvane/runtime/LLMTokenUsage.h"

#include <limits>

namespace corvane {

std::int64_t LLMTokenUsage::totalTokens() const {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(inputTokens, outputTokens, &sum)) return sum;
    return inputTokens > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace corvane
