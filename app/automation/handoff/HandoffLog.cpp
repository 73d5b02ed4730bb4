#include "app/automation/handoff/HandoffLog.h"

namespace pimo {

const corvane::Logger& handoffLog() {
    static const auto* logger = new corvane::Logger("com.kestrow.pimo", "handoff-scheduler");
    return *logger;
}

std::string privateInHandoffLog(std::string_view value) { return handoffLog().privateValue(value); }

}  // namespace pimo
