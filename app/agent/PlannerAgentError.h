#pragma once

#include <string_view>

#include "corvane/runtime/Error.h"

namespace pimo {

// The planner agent's own failure: a run was asked for before a vendor was configured.
struct PlannerAgentError {
    static constexpr std::string_view kNotConfiguredDescription = "AI 助手未配置，请在设置中填写 API Key";

    // The error a run reports when no client or runner exists; its description is the text above.
    static corvane::Error notConfigured();
};

}  // namespace pimo
