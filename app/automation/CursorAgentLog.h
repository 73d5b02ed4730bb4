#pragma once

#include "corvane/base/Logger.h"

namespace pimo {

// The log of every cursor-agent call ("com.kestrow.pimo" / "cursorAgent"); made on first use.
const corvane::Logger& cursorAgentLogger();

}  // namespace pimo
