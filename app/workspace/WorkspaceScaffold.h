#pragma once

#include <filesystem>

#include "corvane/base/Clock.h"

namespace pimo {

class CoordinatedFileIO;

// Gives an adopted workspace folder its own hidden area and a root AGENTS.md: the folders
// .planner/agent and .planner/agent/archive/chat, then, in this order, .planner/config.yaml,
// .planner/agent/memory.md, log.md, profile.md and AGENTS.md. Only what is missing is written; an
// existing item of any kind (even an empty file, or a folder) is never touched, and neither is a
// file present only as its cloud placeholder, which a template written now would overwrite once
// its download arrives. Every failure is silent and leaves the next step to run, so a failed file
// is simply tried again at the next adoption.
void ensureWorkspaceScaffold(CoordinatedFileIO& io, const std::filesystem::path& root, const corvane::Clock& clock);

// The file step of ensureWorkspaceScaffold.
void writeScaffoldFilesIfMissing(CoordinatedFileIO& io, const std::filesystem::path& root, const corvane::Clock& clock);

}  // namespace pimo
