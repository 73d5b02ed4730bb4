#include "app/automation/CursorAgentLog.h"

namespace pimo {

const corvane::Logger& cursorAgentLogger() {
    static const auto* logger = new corvane::Logger("com.kestrow.pimo", "cursorAgent");
    return *logger;
}

}  // namespace pimo
