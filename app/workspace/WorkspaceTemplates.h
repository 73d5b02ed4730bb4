#pragma once

#include <string>
#include <string_view>

#include "corvane/base/Date.h"

namespace pimo {

// The starting texts of the files the workspace scaffold writes, byte for byte. Timestamps are
// internet date-times in the local time zone ("2025-03-01T09:30:00+08:00", "Z" in UTC).

// .planner/config.yaml (no final line feed).
std::string_view configurationTemplate();
// .planner/agent/memory.md
std::string_view memoryTemplate();
// .planner/agent/log.md
std::string_view behaviourLogTemplate();
// .planner/agent/profile.md, updated at `date` in the time zone current at this call.
std::string profileTemplate(corvane::Date date);
// The workspace's root AGENTS.md with its managed section, updated at `date` in the time zone that
// was current at the first call in this process. It ends right after the section's end marker.
std::string workspaceRootAgentsTemplate(corvane::Date date);

}  // namespace pimo
