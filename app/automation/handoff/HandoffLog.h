#pragma once

#include <string>
#include <string_view>

#include "corvane/base/Logger.h"

namespace pimo {

// The log of the handoff automation: "com.kestrow.pimo" / "handoff-scheduler". File names, ids,
// paths and error texts in its lines are private values (shown only while debug records are
// kept); the stage of a dev run, its file name and an unknown status value are shown.
const corvane::Logger& handoffLog();

// `value` as a private value of a handoff line.
std::string privateInHandoffLog(std::string_view value);

}  // namespace pimo
