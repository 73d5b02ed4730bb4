#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/base/Clock.h"
#include "corvane/runtime/LLMMessage.h"
#include "corvane/runtime/LLMToolCall.h"

namespace corvane {

// Writes a conversation in the message formats of the vendor APIs. The clients never encode
// messages themselves; they take the list one of these builds. Pure functions of their input,
// safe on any thread. Key order in the JSON objects carries no meaning.
//
//   Anthropic messages               buildAnthropicMessagesAndSystem
//   Ark Responses                    buildRequestBodyInputForArk
//   DeepSeek                         buildRequestBodyMessagesForThinkingTools(true, false)
//   chat completions, standard       buildRequestBodyMessages
//   chat completions with thinking   buildRequestBodyMessagesForThinkingTools(flags of the profile)
//   the maker's gateway              buildRequestBodyMessages
struct MessageEncoder {
    // Tool results that the thinking encoders send are cut to this many characters.
    static constexpr std::size_t thinkingToolResultLimit = 6000;

    // {"id", "type", "function": {"name", "arguments"}}; the arguments stay a string.
    static nlohmann::json toAPIBodyItem(const LLMToolCall& call);
    // A standard chat-completions message. An assistant message with a tool-call list (even an
    // empty one) always has "content" and "tool_calls"; the reasoning text is never written.
    static nlohmann::json toAPIBodyItem(const LLMMessage& message);
    // A chat-completions message for vendors that want the model's reasoning back.
    // includeToolName: tool results carry the tool's "name". requireReasoningOnToolCalls: every
    // assistant turn with calls carries "reasoning_content", empty when there was none.
    static nlohmann::json toThinkingCompatibleAPIBodyItem(const LLMMessage& message, bool includeToolName,
                                                          bool requireReasoningOnToolCalls);
    // toThinkingCompatibleAPIBodyItem(message, true, false).
    static nlohmann::json toDeepSeekAPIBodyItem(const LLMMessage& message);
    // A Responses-style input item: a function_call_output for a tool result with an id, an
    // input_text message for any other message with content; nothing otherwise.
    static std::optional<nlohmann::json> toArkInputItem(const LLMMessage& message);
    // {"type": "function_call", "call_id", "name", "arguments"}: an assistant's call as a
    // Responses-style input item; the arguments stay a string.
    static nlohmann::json toArkFunctionCallItem(const LLMToolCall& call);
    // An Anthropic message; nothing for system messages, empty user texts, assistant messages
    // without calls whose text is absent or empty, and tool results without an id. An empty
    // assistant text never becomes a text block.
    static std::optional<nlohmann::json> toAnthropicMessageItem(const LLMMessage& message);
    // {"type": "tool_use", "id", "name", "input"}: input is the parsed argument object, or {}
    // when the arguments are not a JSON object.
    static nlohmann::json toAnthropicToolUseBlock(const LLMToolCall& call);

    // Repeated reads shortened, every system message merged (joined by a blank line) into one that
    // goes first, orphan tool results dropped, then each message in the standard form.
    static nlohmann::json buildRequestBodyMessages(const std::vector<LLMMessage>& messages, const Clock& clock);
    // Like the standard list, after tool results were cut to thinkingToolResultLimit characters.
    static nlohmann::json buildRequestBodyMessagesForThinkingTools(const std::vector<LLMMessage>& messages,
                                                                   bool includeToolName,
                                                                   bool requireReasoningOnToolCalls,
                                                                   const Clock& clock);
    static nlohmann::json buildRequestBodyMessagesForDeepSeek(const std::vector<LLMMessage>& messages,
                                                              const Clock& clock);
    static nlohmann::json buildRequestBodyMessagesForGLM(const std::vector<LLMMessage>& messages, const Clock& clock);
    // Repeated reads shortened, then every message that gives an input item, in order, each
    // assistant's calls as function_call items right after its text; system messages stay where
    // they are.
    static nlohmann::json buildRequestBodyInputForArk(const std::vector<LLMMessage>& messages, const Clock& clock);

    struct AnthropicRequestMessages {
        nlohmann::json messages;            // an array
        std::optional<std::string> system;  // the system texts joined by a blank line
    };
    // Consecutive tool results become one user message with several tool_result blocks.
    static AnthropicRequestMessages buildAnthropicMessagesAndSystem(const std::vector<LLMMessage>& messages,
                                                                    const Clock& clock);

    // A description of the first broken tool chain (an assistant's calls not answered exactly by
    // the tool results after it), else of a history that does not start with a user message;
    // nothing when the history is sound. For logs only.
    static std::optional<std::string> validateToolChainIntegrity(const std::vector<LLMMessage>& messages);
};

}  // namespace corvane
