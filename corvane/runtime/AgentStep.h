#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "corvane/runtime/AgentResult.h"
#include "corvane/runtime/CaseAccess.h"
#include "corvane/runtime/Error.h"
#include "corvane/runtime/ToolResult.h"

namespace corvane {

// One event of an agent run, as the run's stream hands it to the caller (the chat panel, a
// scheduler, a parent agent). A plain value: nothing inside changes after it is emitted, so it may
// be read on any thread.
class AgentStep : public CaseAccess<AgentStep> {
public:
    struct Content {  // a fragment of the answer text; fragments are never joined
        std::string text;
        bool operator==(const Content&) const = default;
    };
    struct Thinking {  // a fragment of the reasoning text
        std::string text;
        bool operator==(const Thinking&) const = default;
    };
    struct ToolCallStreaming {  // a fragment of some call's argument text; carries no index
        std::string text;
        bool operator==(const ToolCallStreaming&) const = default;
    };
    struct ToolCallName {  // the call at this position of the answer has its name
        std::int64_t index = 0;
        std::string name;
        bool operator==(const ToolCallName&) const = default;
    };
    struct ToolCalling {  // a call about to run, with its parsed argument object
        std::string toolName;
        nlohmann::json arguments;
        bool operator==(const ToolCalling&) const = default;
    };
    struct Observation {  // what a call produced
        std::string toolName;
        ToolResult result;
        bool operator==(const Observation&) const = default;
    };
    struct AwaitingConfirmation {  // a call waits for the user's answer on the run's gate
        std::string toolName;
        std::string message;
        bool operator==(const AwaitingConfirmation&) const = default;
    };
    struct Completed {  // the run's final answer; the last step of a run that succeeded
        AgentResult result;
        bool operator==(const Completed&) const = default;
    };
    struct Failed {  // the run failed; the stream then ends with the same error
        Error error;
        bool operator==(const Failed&) const = default;
    };
    using Value = std::variant<Content, Thinking, ToolCallStreaming, ToolCallName, ToolCalling, Observation,
                               AwaitingConfirmation, Completed, Failed>;

    AgentStep(Value v) : value(std::move(v)) {}

    static AgentStep content(std::string text) { return {Content{std::move(text)}}; }
    static AgentStep thinking(std::string text) { return {Thinking{std::move(text)}}; }
    static AgentStep toolCallStreaming(std::string text) { return {ToolCallStreaming{std::move(text)}}; }
    static AgentStep toolCallName(std::int64_t index, std::string name) {
        return {ToolCallName{index, std::move(name)}};
    }
    static AgentStep toolCalling(std::string toolName, nlohmann::json arguments) {
        return {ToolCalling{std::move(toolName), std::move(arguments)}};
    }
    static AgentStep observation(std::string toolName, ToolResult result) {
        return {Observation{std::move(toolName), std::move(result)}};
    }
    static AgentStep awaitingConfirmation(std::string toolName, std::string message) {
        return {AwaitingConfirmation{std::move(toolName), std::move(message)}};
    }
    static AgentStep completed(AgentResult result) { return {Completed{std::move(result)}}; }
    static AgentStep failed(Error error) { return {Failed{std::move(error)}}; }

    // The bytes of streamed text or tool output it carries; what a run's stream counts.
    std::size_t textBytes() const {
        if (const auto* s = as<Content>()) return s->text.size();
        if (const auto* s = as<Thinking>()) return s->text.size();
        if (const auto* s = as<ToolCallStreaming>()) return s->text.size();
        if (const auto* s = as<Observation>()) return s->result.content.size();
        return 0;
    }

    bool operator==(const AgentStep&) const = default;

    Value value;
};

}  // namespace corvane
