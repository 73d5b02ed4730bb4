#pragma once

#include <string>
#include <variant>

#include "corvane/runtime/AgentError.h"
#include "corvane/runtime/CancellationError.h"
#include "corvane/runtime/CaseAccess.h"
#include "corvane/runtime/LLMClientError.h"
#include "corvane/runtime/OtherError.h"
#include "corvane/runtime/TransportError.h"

namespace corvane {

// Any failure that the library reports. It is a plain value, so it travels inside stream chunks,
// agent steps and stream ends from one thread to another; no exception crosses a thread.
class Error : public CaseAccess<Error> {
public:
    using Value = std::variant<AgentError, LLMClientError, TransportError, CancellationError, OtherError>;

    Error(AgentError e) : value(std::move(e)) {}
    Error(LLMClientError e) : value(std::move(e)) {}
    Error(TransportError e) : value(std::move(e)) {}
    Error(CancellationError e) : value(std::move(e)) {}
    Error(OtherError e) : value(std::move(e)) {}

    // The user-facing text (the localized description).
    std::string description() const;
    // The case and its payload; for developers' logs only.
    std::string debugDescription() const;

    // Whether this is AgentError::cancelled, the end of a run stopped through its context.
    bool isAgentCancelled() const;
    // The failure this one reports, when it carries one: the client's own error beneath an
    // AgentError::llmError. Nothing otherwise.
    const Error* underlying() const;

    bool operator==(const Error&) const = default;

    Value value;
};

}  // namespace corvane
