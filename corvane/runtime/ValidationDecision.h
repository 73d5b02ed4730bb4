#pragma once

#include <string>
#include <variant>

#include "corvane/runtime/CaseAccess.h"

namespace corvane {

// A validator's verdict on a final answer: accept it, or send it back with a correction that is
// added to the conversation before the model is asked again.
class ValidationDecision : public CaseAccess<ValidationDecision> {
public:
    struct Retry {
        std::string correction;
        bool operator==(const Retry&) const = default;
    };
    struct Accept {
        bool operator==(const Accept&) const = default;
    };
    using Value = std::variant<Retry, Accept>;

    ValidationDecision(Value v) : value(std::move(v)) {}

    static ValidationDecision retry(std::string correction) { return {Retry{std::move(correction)}}; }
    static ValidationDecision accept() { return {Accept{}}; }

    bool operator==(const ValidationDecision&) const = default;

    Value value;
};

}  // namespace corvane
