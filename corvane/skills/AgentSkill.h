#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// One skill of an agent folder: a subfolder of its "skills" folder that holds a SKILL.md.
struct AgentSkill {
    std::string name;               // always the skill folder's name
    std::string description;        // from the SKILL.md front matter, or a default text
    std::filesystem::path rootURL;  // the skill folder, as the folder listing gave it

    bool operator==(const AgentSkill&) const = default;
};

// The skills whose name equals an entry of `names` (exact text), in their order.
std::vector<AgentSkill> skillsNamedIn(std::vector<AgentSkill> skills, const std::vector<std::string>& names);
// The skills whose name equals no entry of `names`, in their order.
std::vector<AgentSkill> skillsNotNamedIn(std::vector<AgentSkill> skills, const std::vector<std::string>& names);

}  // namespace corvane
