#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "corvane/base/Logger.h"

namespace pimo {

// The log of every cursor-agent call ("com.kestrow.pimo" / "cursorAgent"); made on first use.
// Labels, paths, extracts and error texts in its lines are private values (shown only while debug
// records are kept); counts, seconds, process identifiers and exit codes are shown.
const corvane::Logger& cursorAgentLogger();

// `value` as a private value of a cursor-agent line.
std::string privateInLog(std::string_view value);

// "[CursorAgent][label] ", the label private.
std::string cursorAgentTag(std::string_view label);

// `text` trimmed of white space and line breaks, cut for the log when it has more than
// head + tail + 32 characters: its first `head` characters, a marker naming how many were left
// out, and its last `tail` characters.
std::string truncateForLog(std::string_view text, std::size_t head, std::size_t tail);

// Prompts and outputs are shown in the log only as extracts with keys masked, and only with debug
// logging on; otherwise as "<private>".
std::string privateExtract(std::string_view text);

}  // namespace pimo
