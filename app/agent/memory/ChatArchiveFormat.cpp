#include "app/agent/memory/ChatArchiveFormat.h"

#include "app/agent/memory/ChatRetention.h"
#include "corvane/base/Text.h"

namespace pimo::ChatArchiveFormat {

using corvane::LLMMessage;
namespace text = corvane::text;

namespace {

constexpr std::string_view kAssistantPrefix = "**assistant**（语境）: ";

std::optional<std::string> userLine(const std::optional<std::string>& content) {
    const auto trimmed = text::trimWhitespaceAndNewlines(content.value_or(""));
    if (trimmed.empty()) return std::nullopt;
    return "**user**: " + ChatRetention::cappedWithMark(trimmed, kUserTextCap);
}

std::optional<std::string> messageLine(const LLMMessage& m) {
    switch (m.role()) {
        case LLMMessage::Role::user: return userLine(m.content());
        case LLMMessage::Role::assistant:
            return assistantContextLine(m.content(), m.toolCalls() ? m.toolCalls()->size() : 0);
        case LLMMessage::Role::system:
        case LLMMessage::Role::tool: break;
    }
    return std::nullopt;
}

}  // namespace

std::string dayFileHeader(std::string_view day) {
    const std::string d(day);
    return "---\ntitle: \"Chat Archive " + d + "\"\nday: " + d + "\n---\n\n# 对话归档 · " + d +
           "\n\n> App 自动写入；以**用户发言**为主（LLM 上下文淘汰前）。助手仅保留极简语境。保留 " +
           std::to_string(kRetentionDays) + " 天。\n";
}

std::optional<std::string> makeEntry(const std::vector<LLMMessage>& messages, ChatArchiveReason reason,
                                     ChatArchiveSource source, std::string_view timestamp) {
    std::string lines;
    bool hasUserLine = false;
    for (const auto& m : messages) {
        auto line = messageLine(m);
        if (!line) continue;
        hasUserLine = hasUserLine || m.role() == LLMMessage::Role::user;
        if (!lines.empty()) lines += '\n';
        lines += *line;
    }
    if (!hasUserLine) return std::nullopt;
    return "\n### " + std::string(timestamp) + " · " + std::string(chatArchiveReasonWord(reason)) + " · " +
           std::string(chatArchiveSourceWord(source)) + "\n" + lines + "\n";
}

std::optional<std::string> assistantContextLine(const std::optional<std::string>& content, std::size_t toolCallCount) {
    if (toolCallCount > 0) {
        return std::string(kAssistantPrefix) + "工具调用 ×" + std::to_string(toolCallCount) + "，正文未归档";
    }
    const auto trimmed = text::trimWhitespaceAndNewlines(content.value_or(""));
    if (trimmed.empty()) return std::nullopt;
    // The trimmed text starts with a visible character, so its first line is never blank.
    const auto firstLine = text::trimWhitespaceAndNewlines(std::string_view(trimmed).substr(0, trimmed.find('\n')));
    auto line = std::string(kAssistantPrefix) + text::prefix(firstLine, kAssistantContextCap);
    if (text::characterCount(firstLine) > kAssistantContextCap) line += "…";
    return line;
}

}  // namespace pimo::ChatArchiveFormat
