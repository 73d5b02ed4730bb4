#pragma once

#include <string>
#include <vector>

#include "corvane/runtime/LLMStreamChunk.h"

namespace corvane::testing {

// A chunk in one line, so a whole answer compares as a list of texts and a failure shows what
// arrived: "thinking:t", "content:t", "name:0:n", "args:t", "usage:12/30", "error:<debug text>",
// "done", and "calls:<id> <name> <arguments>|..." where an id the client made up shows as "call_*".
std::string chunkText(const LLMStreamChunk& chunk);
std::vector<std::string> chunkTexts(const std::vector<LLMStreamChunk>& chunks);
// The text of an error chunk carrying httpError(status, message).
std::string errorChunkText(int status, const std::string& message);

}  // namespace corvane::testing
