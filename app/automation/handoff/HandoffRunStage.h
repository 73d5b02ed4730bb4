#pragma once

#include <optional>
#include <string_view>

#include "app/workspace/HandoffTaskStatus.h"

namespace pimo {

// What one handoff run is asked to do. A dev-profile file is developed (queued or failed), merged
// after the user accepted it, or rolled back after the user rejected it; a coordinator-profile file
// is worked through its checklist whatever its status.
enum class HandoffRunStage { development, merge, revert, coordinator };

HandoffRunStage handoffRunStage(bool isDev, std::optional<HandoffTaskStatus> status);

// "dev", "merge" or "revert"; nothing for the coordinator stage, which is not logged.
std::optional<std::string_view> logName(HandoffRunStage stage);

}  // namespace pimo
