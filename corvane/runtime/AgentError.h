#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "corvane/runtime/CaseAccess.h"

namespace corvane {

class Error;

// The agent runtime's own failures. description() is the user-facing (Chinese) text that the
// application shows and matches on, so its shape is fixed byte for byte.
class AgentError : public CaseAccess<AgentError> {
public:
    struct MaxStepsExceeded {
        std::int64_t limit = 0;
        bool operator==(const MaxStepsExceeded&) const = default;
    };
    // A failed model request. `text` is the failure's description with secrets masked; `failure`
    // is the failure itself as the client reported it, so that callers decide by its kind and
    // status instead of reading them back out of the text. It is absent when only a text is known.
    struct LLMError {
        std::string text;
        std::shared_ptr<const Error> failure;
        // The text is made from the failure, so two are the same error when their texts are.
        bool operator==(const LLMError& other) const { return text == other.text; }
    };
    struct ToolNotFound {
        std::string name;
        bool operator==(const ToolNotFound&) const = default;
    };
    struct ToolExecutionFailed {
        std::string toolName;
        std::string reason;
        bool operator==(const ToolExecutionFailed&) const = default;
    };
    struct ToolTimeout {
        std::string toolName;
        bool operator==(const ToolTimeout&) const = default;
    };
    struct InvalidResponse {
        std::string text;
        bool operator==(const InvalidResponse&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    using Value = std::variant<MaxStepsExceeded, LLMError, ToolNotFound, ToolExecutionFailed, ToolTimeout,
                               InvalidResponse, Cancelled>;

    AgentError(Value v) : value(std::move(v)) {}

    static AgentError maxStepsExceeded(std::int64_t limit) { return {MaxStepsExceeded{limit}}; }
    static AgentError llmError(std::string text) { return {LLMError{std::move(text), nullptr}}; }
    static AgentError llmError(std::string text, const Error& failure);
    static AgentError toolNotFound(std::string name) { return {ToolNotFound{std::move(name)}}; }
    static AgentError toolExecutionFailed(std::string toolName, std::string reason) {
        return {ToolExecutionFailed{std::move(toolName), std::move(reason)}};
    }
    static AgentError toolTimeout(std::string toolName) { return {ToolTimeout{std::move(toolName)}}; }
    static AgentError invalidResponse(std::string text) { return {InvalidResponse{std::move(text)}}; }
    static AgentError cancelled() { return {Cancelled{}}; }

    // "超出最大步骤限制：30 步", "工具 x 执行超时", "Agent 执行被取消", ...
    std::string description() const;
    // The case and its payload, for logs: toolExecutionFailed(toolName: "x", reason: "y").
    std::string debugDescription() const;

    bool operator==(const AgentError&) const = default;

    Value value;
};

}  // namespace corvane
