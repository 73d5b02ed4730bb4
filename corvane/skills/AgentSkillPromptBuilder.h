#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corvane/skills/AgentSkill.h"

// Turns skills into the "## Agent Skills" section of a system prompt, and joins rules, a base
// prompt and that section into one system prompt.
namespace corvane::AgentSkillPromptBuilder {

// How many skills a section lists; the callers of this library always pass it.
inline constexpr std::size_t kDefaultSkillLimit = 20;

// The rules (trimmed, when not blank), then the base prompt (trimmed, when not blank), then the
// skills section of agentFolder/skills without the skills named in excludedSkillNames (when not
// empty), joined by one blank line. The rules come before the base prompt. Empty when all three
// are empty.
std::string buildSystemPrompt(const std::string& basePrompt, const std::optional<std::string>& rules,
                              const std::optional<std::filesystem::path>& agentFolder,
                              const std::vector<std::string>& excludedSkillNames);

// The section listing the first `limit` skills by name, each with its standardised root path and
// description, followed by how to use a skill through the `file` tool; an omission line when
// there are more than `limit`. Lines joined by "\n", no final newline. Empty for no skills.
std::string skillsSection(const std::vector<AgentSkill>& skills, std::size_t limit);

}  // namespace corvane::AgentSkillPromptBuilder
