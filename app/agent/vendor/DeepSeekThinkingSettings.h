#pragma once

#include <array>

#include "app/workspace/RawValue.h"

namespace pimo {

enum class DeepSeekThinkingEffort { high, max };

template <>
struct RawValues<DeepSeekThinkingEffort> {
    static constexpr std::array<RawValueEntry<DeepSeekThinkingEffort>, 2> table{{
        {DeepSeekThinkingEffort::high, "high"},
        {DeepSeekThinkingEffort::max, "max"},
    }};
};

// DeepSeek's thinking switch and how hard it thinks. Stored as {"isEnabled": …, "effort": "high"|"max"}.
struct DeepSeekThinkingSettings {
    bool isEnabled = true;
    DeepSeekThinkingEffort effort = DeepSeekThinkingEffort::high;

    bool operator==(const DeepSeekThinkingSettings&) const = default;
};

}  // namespace pimo
