/*
 * Builds the handoff logger once, on first call, and never destroys it.
 */
#include "app/automation/handoff/HandoffLog.h"

namespace pimo {

const corvane::Logger& handoffLog() {
    static const auto* logger = new corvane::Logger("com.kestrow.pimo", "handoff-scheduler");
    return *logger;
}

}  // namespace pimo
