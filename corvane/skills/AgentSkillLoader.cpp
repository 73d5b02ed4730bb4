#include "corvane/skills/AgentSkillLoader.h"

#include <optional>
#include <system_error>

#include "corvane/base/RegularFile.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/skills/SkillFrontMatter.h"

namespace corvane {
namespace {

const Logger& log() { return CorvaneLogger::skill(); }

bool isHidden(const std::filesystem::path& entry) { return entry.filename().string().starts_with('.'); }

std::string defaultDescription(const std::string& folderName) {
    return "Skill '" + folderName + "' (no description provided in SKILL.md).";
}

std::optional<AgentSkill> readSkill(const std::filesystem::path& folder) {
    auto name = folder.filename().string();
    auto skillFile = folder / "SKILL.md";
    auto text = regular_file::readUtf8(skillFile);
    if (!text) {
        log().error("Failed to read SKILL.md at " + skillFile.string());
        return std::nullopt;
    }
    auto keys = SkillFrontMatter::parse(*text);
    if (keys.name && *keys.name != name) {
        log().notice("SKILL.md name '" + *keys.name + "' does not match directory '" + name +
                     "'; using directory name");
    }
    return AgentSkill{name, keys.description.value_or(defaultDescription(name)), folder};
}

// Whether the listing entry is a skill candidate: a visible real folder (not a link to one) that
// holds something named SKILL.md.
bool isSkillFolder(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    if (isHidden(entry.path()) || !entry.is_directory(error) || entry.is_symlink(error) || error) return false;
    return std::filesystem::exists(entry.path() / "SKILL.md", error);
}

}  // namespace

std::vector<AgentSkill> AgentSkillLoader::loadSkills() const { return listSkills(agentFolder / "skills"); }

std::vector<AgentSkill> AgentSkillLoader::listSkills(const std::filesystem::path& skillsFolder) {
    std::error_code error;
    if (!std::filesystem::is_directory(skillsFolder, error)) return {};
    std::vector<AgentSkill> skills;
    std::filesystem::directory_iterator entries(skillsFolder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (!isSkillFolder(*entries)) continue;
        if (auto skill = readSkill(entries->path())) skills.push_back(std::move(*skill));
    }
    if (error) {
        log().error("Failed to list skills directory: " + error.message());
        return {};
    }
    return skills;
}

}  // namespace corvane
