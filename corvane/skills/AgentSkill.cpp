#include "corvane/skills/AgentSkill.h"

#include <algorithm>

namespace corvane {
namespace {

std::vector<AgentSkill> keptByName(std::vector<AgentSkill> skills, const std::vector<std::string>& names,
                                   bool keepNamed) {
    std::erase_if(skills, [&](const AgentSkill& skill) {
        bool named = std::find(names.begin(), names.end(), skill.name) != names.end();
        return named != keepNamed;
    });
    return skills;
}

}  // namespace

std::vector<AgentSkill> skillsNamedIn(std::vector<AgentSkill> skills, const std::vector<std::string>& names) {
    return keptByName(std::move(skills), names, true);
}

std::vector<AgentSkill> skillsNotNamedIn(std::vector<AgentSkill> skills, const std::vector<std::string>& names) {
    return keptByName(std::move(skills), names, false);
}

}  // namespace corvane
