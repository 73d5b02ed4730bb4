#include "corvane/runtime/Tool.h"

#include <nlohmann/json.hpp>

namespace corvane {

std::optional<std::string> Tool::confirmationMessage(const nlohmann::json&) const { return std::nullopt; }

std::optional<std::string> Tool::confirmationTitle(const nlohmann::json&) const { return std::nullopt; }

std::optional<std::string> Tool::confirmationActionLabel(const nlohmann::json&) const { return std::nullopt; }

bool Tool::confirmationIsDestructive(const nlohmann::json&) const { return false; }

std::optional<std::string> Tool::readPath(const nlohmann::json&) const { return std::nullopt; }

std::optional<std::string> Tool::failureHint() const { return std::nullopt; }

std::optional<bool> Tool::requestConfirmation(const nlohmann::json& arguments, ConfirmationGate& gate,
                                              std::stop_token stop) {
    auto message = confirmationMessage(arguments);
    if (!message) return std::nullopt;
    auto title = confirmationTitle(arguments).value_or(std::string(kDefaultConfirmationTitle));
    auto label = confirmationActionLabel(arguments).value_or(std::string(kDefaultConfirmationActionLabel));
    return gate.request(name(), std::move(*message), std::move(title), std::move(label),
                        confirmationIsDestructive(arguments), std::move(stop));
}

ToolResult Tool::executeWithConfirmation(const nlohmann::json& arguments, ConfirmationGate& gate,
                                         std::stop_token stop) {
    auto approved = requestConfirmation(arguments, gate, stop);
    if (approved == false) return ToolResult::declinedByUser();
    return execute(arguments, std::move(stop));
}

}  // namespace corvane
