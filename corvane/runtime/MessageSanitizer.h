#pragma once

#include <vector>

#include "corvane/runtime/LLMMessage.h"

namespace corvane {

// Lets the embedding application rewrite the history before each model request.
class MessageSanitizer {
public:
    virtual ~MessageSanitizer() = default;
    // The messages to send instead of `messages`.
    virtual std::vector<LLMMessage> sanitize(std::vector<LLMMessage> messages) const = 0;
};

// Returns its input unchanged.
class NoOpMessageSanitizer final : public MessageSanitizer {
public:
    std::vector<LLMMessage> sanitize(std::vector<LLMMessage> messages) const override { return messages; }
};

}  // namespace corvane
