#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The agent.bundle resource the application ships: the planner's base prompt (prompts/AGENTS.md)
// and its rules (rules/*.md). The build puts it next to the executables and installs it under
// share/pimo; a package without it, or with an empty prompt, is broken, and the process stops.
namespace pimo::AgentBundle {

// <executable's folder>/agent.bundle, else <executable's folder>/../share/pimo/agent.bundle;
// nothing when neither is a folder.
std::optional<std::filesystem::path> locate();

// The base system prompt: the rules, then the prompt. Stops the process with a fatal log line when
// the bundle is missing, its prompt is empty or the built prompt is empty.
std::string loadBasePrompt(const std::optional<std::filesystem::path>& bundle);

}  // namespace pimo::AgentBundle
