#include "corvane/runtime/MessageEncoder.h"

#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "corvane/base/BoundedJson.h"
#include "corvane/runtime/MessageHistoryCleanup.h"

namespace corvane {
namespace {

using nlohmann::json;
using Role = LLMMessage::Role;

std::string roleWord(Role role) { return std::string(LLMMessage::roleText(role)); }

bool hasCalls(const LLMMessage& message) { return message.toolCalls() && !message.toolCalls()->empty(); }

bool isPresentAndNonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

json toolCallList(const std::vector<LLMToolCall>& calls) {
    json list = json::array();
    for (const auto& call : calls) list.push_back(MessageEncoder::toAPIBodyItem(call));
    return list;
}

json toolResultBlock(const LLMMessage& message) {
    return {
        {"type", "tool_result"}, {"tool_use_id", *message.toolCallId()}, {"content", message.content().value_or("")}};
}

json textBlock(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

struct SystemSplit {
    std::optional<std::string> system;  // every system text joined by a blank line
    std::vector<LLMMessage> others;
};

SystemSplit splitSystemMessages(const std::vector<LLMMessage>& messages) {
    SystemSplit split;
    for (const auto& message : messages) {
        if (message.role() != Role::system) {
            split.others.push_back(message);
            continue;
        }
        const auto& content = message.content().value_or("");
        split.system = split.system ? *split.system + "\n\n" + content : content;
    }
    return split;
}

// The chat-completions list: one merged system message first, then the pruned history, each
// message written by `encode`.
json encodeChatList(const std::vector<LLMMessage>& messages, const std::function<json(const LLMMessage&)>& encode,
                    const Clock& clock) {
    auto split = splitSystemMessages(messages);
    json list = json::array();
    if (split.system) list.push_back(encode(LLMMessage::system(*split.system, clock.now())));
    for (const auto& message : MessageHistoryCleanup::pruneOrphanToolMessages(split.others))
        list.push_back(encode(message));
    return list;
}

std::string quotedSet(const std::set<std::string>& ids) {
    std::string out = "[";
    for (const auto& id : ids) {
        if (out.size() > 1) out += ", ";
        out += "\"" + id + "\"";
    }
    return out + "]";
}

}  // namespace

json MessageEncoder::toAPIBodyItem(const LLMToolCall& call) {
    return {{"id", call.id()},
            {"type", call.type()},
            {"function", {{"name", call.function().name()}, {"arguments", call.function().arguments()}}}};
}

json MessageEncoder::toAPIBodyItem(const LLMMessage& message) {
    json item = {{"role", roleWord(message.role())}};
    if (message.role() == Role::assistant && message.toolCalls())
        item["content"] = message.content().value_or("");
    else if (message.content())
        item["content"] = *message.content();
    if (message.toolCalls()) item["tool_calls"] = toolCallList(*message.toolCalls());
    if (message.toolCallId()) item["tool_call_id"] = *message.toolCallId();
    if (message.name()) item["name"] = *message.name();
    return item;
}

json MessageEncoder::toThinkingCompatibleAPIBodyItem(const LLMMessage& message, bool includeToolName,
                                                     bool requireReasoningOnToolCalls) {
    json item = {{"role", roleWord(message.role())}, {"content", message.content().value_or("")}};
    const auto& reasoning = message.reasoningContent();
    if (message.role() == Role::tool) {
        if (message.toolCallId()) item["tool_call_id"] = *message.toolCallId();
        if (includeToolName && message.name()) item["name"] = *message.name();
        return item;
    }
    if (message.role() == Role::assistant && hasCalls(message)) {
        if (requireReasoningOnToolCalls || isPresentAndNonEmpty(reasoning))
            item["reasoning_content"] = reasoning.value_or("");
        item["tool_calls"] = toolCallList(*message.toolCalls());
        return item;
    }
    if (isPresentAndNonEmpty(reasoning)) item["reasoning_content"] = *reasoning;
    return item;
}

json MessageEncoder::toDeepSeekAPIBodyItem(const LLMMessage& message) {
    return toThinkingCompatibleAPIBodyItem(message, true, false);
}

std::optional<json> MessageEncoder::toArkInputItem(const LLMMessage& message) {
    if (message.role() == Role::tool) {
        if (!isPresentAndNonEmpty(message.toolCallId())) return std::nullopt;
        return json{{"type", "function_call_output"},
                    {"call_id", *message.toolCallId()},
                    {"output", message.content().value_or("")}};
    }
    if (!isPresentAndNonEmpty(message.content())) return std::nullopt;
    return json{{"type", "message"},
                {"role", roleWord(message.role())},
                {"content", json::array({{{"type", "input_text"}, {"text", *message.content()}}})}};
}

std::optional<json> MessageEncoder::toAnthropicMessageItem(const LLMMessage& message) {
    switch (message.role()) {
        case Role::system: return std::nullopt;
        case Role::user:
            if (!isPresentAndNonEmpty(message.content())) return std::nullopt;
            return json{{"role", "user"}, {"content", *message.content()}};
        case Role::assistant: {
            if (hasCalls(message)) {
                json blocks = json::array();
                if (isPresentAndNonEmpty(message.content())) blocks.push_back(textBlock(*message.content()));
                for (const auto& call : *message.toolCalls()) blocks.push_back(toAnthropicToolUseBlock(call));
                return json{{"role", "assistant"}, {"content", std::move(blocks)}};
            }
            // The vendor rejects empty text blocks, and a message without blocks.
            if (!isPresentAndNonEmpty(message.content())) return std::nullopt;
            return json{{"role", "assistant"}, {"content", json::array({textBlock(*message.content())})}};
        }
        case Role::tool:
            if (!isPresentAndNonEmpty(message.toolCallId())) return std::nullopt;
            return json{{"role", "user"}, {"content", json::array({toolResultBlock(message)})}};
    }
    return std::nullopt;
}

json MessageEncoder::toAnthropicToolUseBlock(const LLMToolCall& call) {
    auto input = bounded_json::parse(call.function().arguments());
    if (!input.is_object()) input = json::object();
    return {{"type", "tool_use"}, {"id", call.id()}, {"name", call.function().name()}, {"input", std::move(input)}};
}

json MessageEncoder::buildRequestBodyMessages(const std::vector<LLMMessage>& messages, const Clock& clock) {
    return encodeChatList(
        MessageHistoryCleanup::deduplicateFileReadContents(messages, clock),
        [](const LLMMessage& m) { return toAPIBodyItem(m); }, clock);
}

json MessageEncoder::buildRequestBodyMessagesForThinkingTools(const std::vector<LLMMessage>& messages,
                                                              bool includeToolName, bool requireReasoningOnToolCalls,
                                                              const Clock& clock) {
    const auto compacted = MessageHistoryCleanup::compactToolResultsForAPI(messages, thinkingToolResultLimit, clock);
    return encodeChatList(
        MessageHistoryCleanup::deduplicateFileReadContents(compacted, clock),
        [&](const LLMMessage& m) {
            return toThinkingCompatibleAPIBodyItem(m, includeToolName, requireReasoningOnToolCalls);
        },
        clock);
}

json MessageEncoder::buildRequestBodyMessagesForDeepSeek(const std::vector<LLMMessage>& messages, const Clock& clock) {
    return buildRequestBodyMessagesForThinkingTools(messages, true, false, clock);
}

json MessageEncoder::buildRequestBodyMessagesForGLM(const std::vector<LLMMessage>& messages, const Clock& clock) {
    return buildRequestBodyMessagesForThinkingTools(messages, false, true, clock);
}

json MessageEncoder::toArkFunctionCallItem(const LLMToolCall& call) {
    return {{"type", "function_call"},
            {"call_id", call.id()},
            {"name", call.function().name()},
            {"arguments", call.function().arguments()}};
}

json MessageEncoder::buildRequestBodyInputForArk(const std::vector<LLMMessage>& messages, const Clock& clock) {
    json input = json::array();
    for (const auto& message : MessageHistoryCleanup::deduplicateFileReadContents(messages, clock)) {
        if (auto item = toArkInputItem(message)) input.push_back(std::move(*item));
        // The outputs that follow name these calls; the vendor rejects an output whose call the
        // input does not hold.
        if (message.role() == Role::assistant && hasCalls(message))
            for (const auto& call : *message.toolCalls()) input.push_back(toArkFunctionCallItem(call));
    }
    return input;
}

MessageEncoder::AnthropicRequestMessages MessageEncoder::buildAnthropicMessagesAndSystem(
    const std::vector<LLMMessage>& messages, const Clock& clock) {
    auto split = splitSystemMessages(MessageHistoryCleanup::deduplicateFileReadContents(messages, clock));
    AnthropicRequestMessages result{json::array(), split.system};
    json pending = json::array();
    auto flushPending = [&] {
        if (pending.empty()) return;
        result.messages.push_back({{"role", "user"}, {"content", std::move(pending)}});
        pending = json::array();
    };
    for (const auto& message : split.others) {
        if (message.role() == Role::tool) {
            if (isPresentAndNonEmpty(message.toolCallId())) pending.push_back(toolResultBlock(message));
            continue;
        }
        flushPending();
        if (auto item = toAnthropicMessageItem(message)) result.messages.push_back(std::move(*item));
    }
    flushPending();
    return result;
}

std::optional<std::string> MessageEncoder::validateToolChainIntegrity(const std::vector<LLMMessage>& messages) {
    const auto others = splitSystemMessages(messages).others;
    for (std::size_t i = 0; i < others.size(); ++i) {
        if (others[i].role() != Role::assistant || !hasCalls(others[i])) continue;
        std::set<std::string> expected, actual;
        for (const auto& call : *others[i].toolCalls()) expected.insert(call.id());
        std::size_t next = i + 1;
        for (; next < others.size() && others[next].role() == Role::tool; ++next)
            if (others[next].toolCallId()) actual.insert(*others[next].toolCallId());
        if (expected != actual)
            return "assistant tool_calls 与 tool 结果不匹配 expected=" + quotedSet(expected) +
                   " got=" + quotedSet(actual);
        i = next - 1;
    }
    if (!others.empty() && others.front().role() != Role::user)
        return "非 system 消息须以 user 开头，实际首条=" + roleWord(others.front().role());
    return std::nullopt;
}

}  // namespace corvane
