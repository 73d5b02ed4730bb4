#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "corvane/base/Date.h"
#include "corvane/runtime/CaseAccess.h"

namespace corvane {

// The compact record of one thing that happened in a run, kept in the run's result.
struct AgentStepSnapshot {
    class Kind : public CaseAccess<Kind> {
    public:
        struct Thought {  // text the model produced in a step that called tools
            std::string text;
            bool operator==(const Thought&) const = default;
        };
        struct ToolCall {  // arguments exactly as the model sent them
            std::string name;
            std::string rawArguments;
            bool operator==(const ToolCall&) const = default;
        };
        struct Observation {
            std::string toolName;
            std::string content;
            bool succeeded = false;
            bool operator==(const Observation&) const = default;
        };
        struct FinalAnswer {
            std::string text;
            bool operator==(const FinalAnswer&) const = default;
        };
        using Value = std::variant<Thought, ToolCall, Observation, FinalAnswer>;

        Kind(Value v) : value(std::move(v)) {}

        static Kind thought(std::string text) { return {Thought{std::move(text)}}; }
        static Kind toolCall(std::string name, std::string rawArguments) {
            return {ToolCall{std::move(name), std::move(rawArguments)}};
        }
        static Kind observation(std::string toolName, std::string content, bool succeeded) {
            return {Observation{std::move(toolName), std::move(content), succeeded}};
        }
        static Kind finalAnswer(std::string text) { return {FinalAnswer{std::move(text)}}; }

        bool operator==(const Kind&) const = default;

        Value value;
    };

    std::int64_t index = 0;  // the loop step it was recorded in, from 0
    Kind kind;
    Date timestamp;

    bool operator==(const AgentStepSnapshot&) const = default;
};

}  // namespace corvane
