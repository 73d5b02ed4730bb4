#include "corvane/runtime/MessageHistoryCleanup.h"

#include <algorithm>
#include <optional>
#include <set>

#include "corvane/base/StandardizedPath.h"
#include "corvane/base/Text.h"

namespace corvane {
namespace {

// The standard form of the path a file-read result read; nothing for any other message.
std::optional<std::string> fileReadKey(const LLMMessage& message) {
    const auto& path = message.readPath();
    if (message.role() != LLMMessage::Role::tool || !message.content() || !path || path->empty()) return std::nullopt;
    return standardizedPath(*path);
}

// A tool message like `message` with another content and no calls or reasoning.
LLMMessage withToolContent(const LLMMessage& message, std::string content, const Clock& clock) {
    return LLMMessage(LLMMessage::Role::tool, std::move(content), message.toolCallId(), std::nullopt, message.name(),
                      message.toolArguments(), std::nullopt, clock.now(), message.readPath());
}

}  // namespace

std::vector<LLMMessage> MessageHistoryCleanup::deduplicateFileReadContents(const std::vector<LLMMessage>& messages,
                                                                           const Clock& clock) {
    std::map<std::string, std::string> lastSeen;
    std::vector<LLMMessage> result;
    result.reserve(messages.size());
    for (const auto& message : messages) {
        const auto key = fileReadKey(message);
        if (!key) {
            result.push_back(message);
            continue;
        }
        auto [entry, isFirst] = lastSeen.try_emplace(*key, *message.content());
        if (!isFirst && entry->second == *message.content()) {
            result.push_back(withToolContent(message, repeatedReadContent, clock));
            continue;
        }
        entry->second = *message.content();
        result.push_back(message);
    }
    return result;
}

std::map<std::string, std::string> MessageHistoryCleanup::fileReadContentCache(
    const std::vector<LLMMessage>& messages) {
    std::map<std::string, std::string> cache;
    for (const auto& message : messages)
        if (const auto key = fileReadKey(message)) cache.try_emplace(*key, *message.content());
    return cache;
}

std::vector<LLMMessage> MessageHistoryCleanup::compactToolResultsForAPI(const std::vector<LLMMessage>& messages,
                                                                        std::size_t maxChars, const Clock& clock) {
    std::vector<LLMMessage> result;
    result.reserve(messages.size());
    for (const auto& message : messages) {
        if (message.role() == LLMMessage::Role::tool && message.content()) {
            const auto& content = *message.content();
            // A text of at most maxChars bytes has at most maxChars characters; skip counting it.
            const auto length = content.size() <= maxChars ? 0 : text::characterCount(content);
            if (length > maxChars) {
                auto cut = text::prefix(content, maxChars) + "\n\n[内容已截断，共 " + std::to_string(length) + " 字符]";
                result.push_back(withToolContent(message, std::move(cut), clock));
                continue;
            }
        }
        result.push_back(message);
    }
    return result;
}

std::vector<LLMMessage> MessageHistoryCleanup::pruneOrphanToolMessages(const std::vector<LLMMessage>& messages) {
    using Role = LLMMessage::Role;
    std::vector<LLMMessage> result;
    std::size_t i = 0;
    while (i < messages.size()) {
        const auto& message = messages[i++];
        if (message.role() == Role::user) result.push_back(message);
        if (message.role() != Role::assistant) continue;  // system and stray tool messages go

        result.push_back(message);
        if (!message.toolCalls() || message.toolCalls()->empty()) continue;
        std::set<std::string> callIds;
        for (const auto& call : *message.toolCalls()) callIds.insert(call.id());
        for (; i < messages.size() && messages[i].role() == Role::tool; ++i)
            if (callIds.contains(messages[i].toolCallId().value_or(""))) result.push_back(messages[i]);
    }
    return result;
}

}  // namespace corvane
