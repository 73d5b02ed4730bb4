#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/ChunkSink.h"
#include "corvane/clients/ToolCallAccumulator.h"

namespace corvane {

// The tool calls of one attempt, keyed by the vendor's index (a tool-call index or an output
// index). A key seen for the first time starts an empty accumulator.
class ToolCallAccumulators {
public:
    explicit ToolCallAccumulators(ChunkSink& sink) : sink_(sink) {}

    ToolCallAccumulator& operator[](std::int64_t key) { return calls_[key]; }

    // Gives the call at `key` its name. The first name a call receives yields
    // toolCallName(key, name); a later one replaces it without a chunk. An empty name is ignored.
    void setName(std::int64_t key, const std::string& name);
    // Appends a fragment of the call's argument text; a fragment that is not empty is also
    // yielded as an argument delta.
    void appendArguments(std::int64_t key, const std::string& fragment);

    // One entry of a chat-completions "tool_calls" delta, read plainly: "index" (a whole number,
    // else 0), "id" (any text replaces the id), then "function" with "name" and "arguments".
    void mergeChatDelta(const nlohmann::json& entry);

    // The accumulators in ascending key order.
    std::vector<ToolCallAccumulator> inKeyOrder() const;

private:
    ChunkSink& sink_;
    std::map<std::int64_t, ToolCallAccumulator> calls_;
};

}  // namespace corvane
