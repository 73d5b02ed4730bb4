#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// The settings of one model request. Two configs are equal when all six fields are; floating-point
// fields compare by value, so a NaN equals nothing, not even itself.
struct LLMConfig {
    double temperature = 0;
    std::optional<std::int64_t> maxTokens = std::nullopt;
    std::optional<double> topP = std::nullopt;
    std::optional<std::string> model = std::nullopt;  // wins over the provider's default model
    std::optional<bool> thinkingEnabled = std::nullopt;
    std::optional<std::string> thinkingEffort = std::nullopt;

    bool operator==(const LLMConfig&) const = default;
};

}  // namespace corvane
