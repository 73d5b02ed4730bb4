#include "corvane/runtime/MessageGroups.h"

namespace corvane {
namespace {

bool isTool(const LLMMessage& message) { return message.role() == LLMMessage::Role::tool; }

}  // namespace

bool MessageGroups::callsTools(const LLMMessage& message) {
    return message.role() == LLMMessage::Role::assistant && message.toolCalls() && !message.toolCalls()->empty();
}

std::size_t MessageGroups::groupEnd(const std::vector<LLMMessage>& history, std::size_t index) {
    if (!callsTools(history[index]) && !isTool(history[index])) return index + 1;
    auto end = index + 1;
    while (end < history.size() && isTool(history[end])) ++end;
    return end;
}

std::size_t MessageGroups::groupStart(const std::vector<LLMMessage>& history, std::size_t index) {
    if (!isTool(history[index])) return index;
    auto start = index;
    while (start > 0 && isTool(history[start - 1])) --start;
    return start > 0 && callsTools(history[start - 1]) ? start - 1 : start;
}

}  // namespace corvane
