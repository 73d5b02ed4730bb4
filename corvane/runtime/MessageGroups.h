#pragma once

#include <cstddef>
#include <vector>

#include "corvane/runtime/LLMMessage.h"

namespace corvane {

// How a history falls into groups that must stay together: an assistant message with tool calls
// together with the tool messages right after it (a tool result is never kept without its call,
// nor a call without its results); a run of tool messages that follows no such message; any other
// single message.
struct MessageGroups {
    static bool callsTools(const LLMMessage& message);
    // The index just past the group that starts at `index` (which must be in range).
    static std::size_t groupEnd(const std::vector<LLMMessage>& history, std::size_t index);
    // The index at which the group holding the message at `index` starts (in range).
    static std::size_t groupStart(const std::vector<LLMMessage>& history, std::size_t index);
};

}  // namespace corvane
