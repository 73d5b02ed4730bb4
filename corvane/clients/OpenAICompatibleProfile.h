#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/base/Clock.h"
#include "corvane/runtime/LLMMessage.h"

namespace corvane {

// How one request to a chat-completions endpoint differs from the plain form for the vendor it
// goes to: how thinking is switched on, whether usage is asked for in the stream, and how tool
// chains and reasoning are written into the messages. OpenAICompatibleProfileResolver decides it.
struct OpenAICompatibleProfile {
    // The vendor family the request was matched to; the text form is the case name.
    enum class Family { openAI, zhipuGLM, dashScope, arkThinking, genericToolChain, standard };

    // How the history is encoded.
    struct MessageSerialization {
        enum class Kind { thinkingToolChain, standard, zhipuThinkingToolChain };

        Kind kind = Kind::standard;
        // thinkingToolChain only: tool results carry the tool's name (true), or every assistant
        // turn with calls carries its reasoning text, empty when there was none (false).
        bool includeToolNameOnToolRole = false;

        static MessageSerialization standard() { return {Kind::standard}; }
        static MessageSerialization thinkingToolChain(bool includeToolNameOnToolRole) {
            return {Kind::thinkingToolChain, includeToolNameOnToolRole};
        }
        static MessageSerialization zhipuThinkingToolChain() { return {Kind::zhipuThinkingToolChain}; }

        // "standard", "zhipuThinkingToolChain", "thinkingToolChain(includeToolNameOnToolRole: true)"
        // or "... false)".
        std::string text() const;
        // The flag counts only for thinkingToolChain.
        bool operator==(const MessageSerialization& other) const;
    };

    // {"type": "enabled", "clear_thinking": false}
    static nlohmann::json fullThinkingParameter();
    // {"type": "enabled"}
    static nlohmann::json plainThinkingParameter();

    static std::string_view familyText(Family family);
    // Exactly one of the six case names (case-sensitive); nothing for any other text.
    static std::optional<Family> familyFromText(std::string_view text);

    Family family = Family::standard;
    MessageSerialization messageSerialization;
    std::optional<nlohmann::json> thinkingParameter;  // the body's "thinking"
    std::optional<bool> enableThinkingParameter;      // the body's "enable_thinking"
    bool includeStreamUsage = true;                   // "stream_options": {"include_usage": true}

    // Adds "thinking", "enable_thinking" and "stream_options" to the body, each when set.
    void apply(nlohmann::json& body) const;
    // The history encoded as messageSerialization says.
    nlohmann::json buildRequestMessages(const std::vector<LLMMessage>& messages, const Clock& clock) const;

    bool operator==(const OpenAICompatibleProfile&) const = default;
};

}  // namespace corvane
