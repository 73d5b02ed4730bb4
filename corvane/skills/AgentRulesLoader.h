#pragma once

#include <filesystem>
#include <string>

namespace corvane::AgentRulesLoader {

// The rules of a rules folder as one text: every visible "*.md" file directly inside it (the
// extension in any case), in code-point order of the names, each trimmed, the non-empty ones
// joined by one blank line. Unreadable and non-UTF-8 files are skipped; a missing folder, or a
// file in its place, gives the empty text. Nothing is logged.
std::string load(const std::filesystem::path& rulesFolder);

}  // namespace corvane::AgentRulesLoader
