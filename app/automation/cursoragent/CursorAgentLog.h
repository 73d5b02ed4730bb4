#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "corvane/base/Logger.h"

namespace pimo {

// The log of every cursor-agent call ("com.kestrow.pimo" / "cursorAgent"); made on first use.
const corvane::Logger& cursorAgentLogger();

// `text` trimmed of white space and line breaks, cut for the log when it has more than
// head + tail + 32 characters: its first `head` characters, a marker naming how many were left
// out, and its last `tail` characters.
std::string truncateForLog(std::string_view text, std::size_t head, std::size_t tail);

// Prompts and outputs are shown in the log only as extracts with keys masked.
std::string logExtract(std::string_view text);

}  // namespace pimo
