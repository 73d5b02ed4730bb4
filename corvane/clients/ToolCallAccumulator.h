#pragma once

#include <optional>
#include <string>

namespace corvane {

// One tool call being assembled from the fragments of a streamed answer, within one attempt.
struct ToolCallAccumulator {
    std::string id;                           // empty until the vendor names it
    std::optional<std::string> functionName;  // nothing until the name arrives
    std::string arguments;                    // the argument text as collected, never parsed here
};

}  // namespace corvane
