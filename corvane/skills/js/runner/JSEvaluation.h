#pragma once

#include <string>

#include "corvane/skills/js/reply/JSSandboxReply.h"

namespace corvane::js_evaluation {

// Runs `code` as the body of a function in a fresh engine that holds nothing beyond the language
// itself (no modules, console, timers, files, network or host objects): its value is what it
// returns, and a top-level return is allowed. The reply holds the value as text (JSON for what
// JSON.stringify takes), or the exception that the script threw.
JSSandboxReply evaluate(const std::string& code);

}  // namespace corvane::js_evaluation
