/*
 * Chooses what a handoff run does from its file's profile and task status, and gives each stage
 * the name the log shows.
 */
#include "app/automation/handoff/HandoffRunStage.h"

namespace pimo {

HandoffRunStage handoffRunStage(bool isDev, std::optional<HandoffTaskStatus> status) {
    if (!isDev) return HandoffRunStage::coordinator;
    if (status == HandoffTaskStatus::client_accepted) return HandoffRunStage::merge;
    if (status == HandoffTaskStatus::client_rejected) return HandoffRunStage::revert;
    // A dev file with any other status, or with none (nullopt equals neither), is developed.
    return HandoffRunStage::development;
}

std::optional<std::string_view> logName(HandoffRunStage stage) {
    switch (stage) {
        case HandoffRunStage::development: return "dev";
        case HandoffRunStage::merge: return "merge";
        case HandoffRunStage::revert: return "revert";
        case HandoffRunStage::coordinator: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace pimo
