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

const Error* Error::underlying() const {
    const auto* agent = as<AgentError>();
    const auto* llm = agent ? agent->as<AgentError::LLMError>() : nullptr;
    return llm ? llm->failure.get() : nullptr;
}

}  // namespace corvane
