#pragma once

#include <string>
#include <vector>

#include "corvane/runtime/LLMMessage.h"

// Messages in a compact notation, for tables of histories: "uA" a user message "A", "aB" an
// assistant message "B", "sP" a system message "P", "t1" a tool message "1" answering "call_1",
// "c2x" an assistant message "x" with two tool calls ("call_0", "call_1"), and "c2" the same
// calls without any content.
namespace message_tokens {

using Tokens = std::vector<std::string>;

inline corvane::LLMMessage message(const std::string& token) {
    using corvane::LLMMessage;
    const auto label = token.substr(1);
    switch (token[0]) {
        case 'u': return LLMMessage::user(label, corvane::Date{});
        case 'a': return LLMMessage::assistant(label, corvane::Date{});
        case 's': return LLMMessage::system(label, corvane::Date{});
        case 't': return LLMMessage::toolResult("call_" + label, "tool", label, std::nullopt, corvane::Date{});
        default: {
            std::vector<corvane::LLMToolCall> calls;
            for (int i = 0; i < token[1] - '0'; ++i)
                calls.emplace_back("call_" + std::to_string(i), "function",
                                   corvane::LLMToolCall::FunctionCall("tool", "{}"));
            if (token.size() == 2) return LLMMessage::assistantWithToolCalls(calls, corvane::Date{});
            return LLMMessage::assistantWithToolCalls(calls, token.substr(2), std::nullopt, corvane::Date{});
        }
    }
}

inline std::vector<corvane::LLMMessage> messages(const Tokens& tokens) {
    std::vector<corvane::LLMMessage> out;
    for (const auto& token : tokens) out.push_back(message(token));
    return out;
}

inline std::string token(const corvane::LLMMessage& m) {
    using Role = corvane::LLMMessage::Role;
    const auto content = m.content().value_or("");
    switch (m.role()) {
        case Role::user: return "u" + content;
        case Role::system: return "s" + content;
        case Role::tool: return "t" + content;
        case Role::assistant:
            if (!m.toolCalls()) return "a" + content;
            return "c" + std::to_string(m.toolCalls()->size()) + content;
    }
    return "?";
}

inline Tokens tokens(const std::vector<corvane::LLMMessage>& list) {
    Tokens out;
    for (const auto& m : list) out.push_back(token(m));
    return out;
}

}  // namespace message_tokens
