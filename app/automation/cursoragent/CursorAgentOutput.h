#pragma once

#include <functional>
#include <string>
#include <variant>

#include "app/automation/cursoragent/CursorAgentError.h"

namespace pimo {

// What a cursor-agent call that ended with status 0 wrote: each stream whole, decoded as UTF-8
// (bytes that are not valid UTF-8 become U+FFFD).
struct CursorAgentOutput {
    std::string standardOutput;
    std::string standardError;
};

// The one result of a call: its output or why there is none.
using CursorAgentOutcome = std::variant<CursorAgentOutput, CursorAgentError>;

// Receives the standard output piece by piece while it streams, always as whole characters.
using CursorAgentChunkHandler = std::function<void(const std::string& chunk)>;

}  // namespace pimo
