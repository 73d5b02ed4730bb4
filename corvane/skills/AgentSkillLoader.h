#pragma once

#include <filesystem>
#include <vector>

#include "corvane/skills/AgentSkill.h"

namespace corvane {

// Lists the skills of an agent folder: every visible subfolder of its "skills" folder that holds
// a SKILL.md, named after the subfolder, described by the SKILL.md front matter. Reads the disk on
// the caller's thread at every call; keeps nothing.
struct AgentSkillLoader {
    std::filesystem::path agentFolder;

    // The skills of agentFolder/skills.
    std::vector<AgentSkill> loadSkills() const;

    // The skills of a skills folder, in the order the folder listing gives (not sorted). A missing
    // folder gives none, silently. A folder that cannot be listed gives none and logs an error; a
    // SKILL.md that is not readable UTF-8 leaves its skill out and logs an error. Hidden entries,
    // plain files, symbolic links and subfolders without a SKILL.md are skipped.
    static std::vector<AgentSkill> listSkills(const std::filesystem::path& skillsFolder);
};

}  // namespace corvane
