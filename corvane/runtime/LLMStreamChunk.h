#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "corvane/runtime/CaseAccess.h"
#include "corvane/runtime/Error.h"
#include "corvane/runtime/LLMTokenUsage.h"
#include "corvane/runtime/LLMToolCall.h"

namespace corvane {

// One element of a client's answer stream, in the order the vendor's events arrive.
class LLMStreamChunk : public CaseAccess<LLMStreamChunk> {
public:
    struct Thinking {  // a fragment of the model's thinking text
        std::string text;
        bool operator==(const Thinking&) const = default;
    };
    struct Content {  // a fragment of the answer text
        std::string text;
        bool operator==(const Content&) const = default;
    };
    struct ToolCalls {  // every tool call of the answer, final; only when there is at least one
        std::vector<LLMToolCall> calls;
        bool operator==(const ToolCalls&) const = default;
    };
    struct ToolCallName {  // the streamed call at this position has received its name
        std::int64_t index = 0;
        std::string name;
        bool operator==(const ToolCallName&) const = default;
    };
    struct ToolCallArgumentsDelta {  // a fragment of some call's argument text; carries no index
        std::string text;
        bool operator==(const ToolCallArgumentsDelta&) const = default;
    };
    struct Usage {
        LLMTokenUsage usage;
        bool operator==(const Usage&) const = default;
    };
    struct Failure {  // the request failed with this error
        Error error;
        bool operator==(const Failure&) const = default;
    };
    struct Done {  // the answer is complete; nothing follows
        bool operator==(const Done&) const = default;
    };
    using Value =
        std::variant<Thinking, Content, ToolCalls, ToolCallName, ToolCallArgumentsDelta, Usage, Failure, Done>;

    LLMStreamChunk(Value v) : value(std::move(v)) {}

    static LLMStreamChunk thinking(std::string text) { return {Thinking{std::move(text)}}; }
    static LLMStreamChunk content(std::string text) { return {Content{std::move(text)}}; }
    static LLMStreamChunk toolCalls(std::vector<LLMToolCall> calls) { return {ToolCalls{std::move(calls)}}; }
    static LLMStreamChunk toolCallName(std::int64_t index, std::string name) {
        return {ToolCallName{index, std::move(name)}};
    }
    static LLMStreamChunk toolCallArgumentsDelta(std::string text) { return {ToolCallArgumentsDelta{std::move(text)}}; }
    static LLMStreamChunk usage(LLMTokenUsage usage) { return {Usage{usage}}; }
    static LLMStreamChunk error(Error error) { return {Failure{std::move(error)}}; }
    static LLMStreamChunk done() { return {Done{}}; }

    // The bytes of text it carries (fragments, tool names and arguments); what an answer's stream
    // counts.
    std::size_t textBytes() const {
        if (const auto* c = as<Thinking>()) return c->text.size();
        if (const auto* c = as<Content>()) return c->text.size();
        if (const auto* c = as<ToolCallArgumentsDelta>()) return c->text.size();
        if (const auto* c = as<ToolCallName>()) return c->name.size();
        std::size_t bytes = 0;
        if (const auto* c = as<ToolCalls>())
            for (const auto& call : c->calls) bytes += call.function().arguments().size();
        return bytes;
    }

    bool operator==(const LLMStreamChunk&) const = default;

    Value value;
};

}  // namespace corvane
