#pragma once

#include <string>
#include <string_view>

#include "app/automation/handoff/HandoffRunStage.h"

namespace pimo {

class HandoffSettings;

// The two prompts that turn the planner agent into the coordinator of one handoff file: it keeps
// the file's status, reads and writes workspace documents, and hands coding, git and packaging to
// cursor_agent (once per run for the dev profile, once per build step for the coordinator profile).
namespace handoff_prompts {

// "dev" or "coordinator".
std::string_view profileName(bool isDev);

// The system prompt: the planner's workspace prompt, the division of work with the settings'
// paths, and, when the folders between the root and the task file hold agents files, their texts
// (`taskPathAgents`, as found) under a heading that says they need not be read again.
std::string systemPrompt(std::string_view workspacePrompt, bool isDev, const HandoffSettings& settings,
                         std::string_view taskPathAgents);

// The task: the file's absolute path, what the stage asks for, and the workflow with the stage's
// handling of the status.
std::string userPrompt(std::string_view path, HandoffRunStage stage);

}  // namespace handoff_prompts
}  // namespace pimo
