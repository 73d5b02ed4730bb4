#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "corvane/runtime/LLMToolCall.h"

namespace corvane {

// One tool call of the model after its arguments were parsed. Two calls are equal when their id,
// name and raw argument text are; the parsed arguments take no part.
struct ToolCall {
    std::string id;
    std::string name;
    nlohmann::json arguments;  // always a JSON object
    std::string rawArguments;  // exactly as the model sent it

    // Parses the call's argument text, which must be a JSON object nested no deeper than
    // bounded_json::kMaximumDepth. Anything else (no JSON, an empty text, an array, a string, a
    // number, null, too deep a value) is logged on the parser logger and throws
    // ErrorException with AgentError::invalidResponse("无法解析工具参数 JSON：" + the whole text).
    static ToolCall parse(const LLMToolCall& call);

    bool operator==(const ToolCall& other) const {
        return id == other.id && name == other.name && rawArguments == other.rawArguments;
    }
};

}  // namespace corvane
