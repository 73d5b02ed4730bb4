#include "corvane/runtime/Error.h"

namespace corvane {

std::string Error::description() const {
    return std::visit([](const auto& e) { return e.description(); }, value);
}

std::string Error::debugDescription() const {
    return std::visit([](const auto& e) { return e.debugDescription(); }, value);
}

bool Error::isAgentCancelled() const {
    auto* agent = as<AgentError>();
    return agent && agent->is<AgentError::Cancelled>();
}

}  // namespace corvane
