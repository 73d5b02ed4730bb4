#pragma once

#include <variant>

namespace corvane {

// Shorthand for the tagged unions of the library (error cases, stream chunks, snapshot kinds):
// each keeps its cases in a public std::variant named `value` and derives from this mixin.
//   if (auto* http = error.as<LLMClientError::HttpError>()) ...
template <class Self>
class CaseAccess {
public:
    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(self().value);
    }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&self().value);
    }

    bool operator==(const CaseAccess&) const = default;

private:
    const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace corvane
