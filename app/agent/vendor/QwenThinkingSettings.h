#pragma once

namespace pimo {

// Qwen's thinking switch. Stored as {"isEnabled": …}.
struct QwenThinkingSettings {
    bool isEnabled = false;

    bool operator==(const QwenThinkingSettings&) const = default;
};

}  // namespace pimo
