#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "app/automation/cursoragent/CursorAgentError.h"

namespace pimo {

// What a cursor-agent call that ended with status 0 wrote, decoded as UTF-8 (bytes that are not
// valid UTF-8 become U+FFFD): each stream whole, or, when it was long, its start and its end with a
// line between that says how many bytes were left out.
struct CursorAgentOutput {
    std::string standardOutput;
    std::string standardError;
};

// The one result of a call: its output or why there is none.
using CursorAgentOutcome = std::variant<CursorAgentOutput, CursorAgentError>;

// Receives the standard output piece by piece while it streams, always as whole characters; the
// view lasts for the call only.
using CursorAgentChunkHandler = std::function<void(std::string_view chunk)>;

}  // namespace pimo
