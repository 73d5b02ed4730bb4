#pragma once

#include "corvane/base/Logger.h"

namespace pimo {

// The log of the handoff automation: "com.kestrow.pimo" / "handoff-scheduler".
const corvane::Logger& handoffLog();

}  // namespace pimo
