#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/skills/AgentFolderContents.h"

// Reads an agent folder (prompts/AGENTS.md or prompts/agent.md, rules/*.md, skills/*/SKILL.md) into
// text. Every call reads the disk again on the caller's thread and never fails: whatever cannot be
// read gives an empty value.
namespace corvane::AgentFolderLoader {

// The folder's base prompt (prompts/AGENTS.md, else prompts/agent.md: the first that holds any
// character, even only line breaks, as UTF-8), its rules and its skills. The folder path is
// standardised first.
AgentFolderContents load(const std::filesystem::path& agentFolder);

// Like load(), with the prompt prompts/<name>.md. With a list of skill names, only the skills
// named in it are kept (an empty list keeps none), in listing order.
AgentFolderContents loadNamedPrompt(const std::filesystem::path& agentFolder, std::string_view name,
                                    const std::optional<std::vector<std::string>>& skillNames = std::nullopt);

// The text without a leading front-matter block, trimmed; nothing when no text remains. A block
// opens when the trimmed text starts with "---" and closes at the first later line (split at "\n"
// only) that is "---" with blanks trimmed; without a closing line the trimmed text comes back
// whole.
std::optional<std::string> stripFrontMatter(std::string_view text);

}  // namespace corvane::AgentFolderLoader
