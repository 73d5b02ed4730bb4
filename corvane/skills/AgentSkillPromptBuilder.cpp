#include "corvane/skills/AgentSkillPromptBuilder.h"

#include <algorithm>

#include "corvane/base/Text.h"
#include "corvane/skills/AgentSkillLoader.h"
#include "corvane/skills/Paths.h"
#include "corvane/skills/PromptParts.h"
#include "corvane/skills/TextComparison.h"

namespace corvane::AgentSkillPromptBuilder {
namespace {

constexpr std::string_view kHeading = "## Agent Skills";
constexpr std::string_view kIntroduction =
    "你可以使用以下基于 Anthropic Agent Skills 规范的技能。每个技能都有自己的根目录 `root`（见下文），"
    "在调用 `file` 工具时必须使用以该 `root` 为前缀的完整绝对路径。";
constexpr std::string_view kUsageHeading = "使用某个技能时，请遵循以下流程：";
constexpr std::string_view kUsageSteps[] = {
    "1. 当任务与某个技能强相关时，先调用 `file` 工具读取对应的 `SKILL.md`：设置 `operation` 为 `read`，"
    "并将 `path` 填写为该技能根目录（上文 `root` 字段）后拼接 `/SKILL.md` 的绝对路径（例如 `<root>/SKILL.md`）。",
    "2. 将 `SKILL.md` 的完整内容视为该技能的详细说明，并严格按照其中的指导与约束行事。",
    "3. 如技能说明中提到脚本（如 `scripts/*.js`）或参考文件（如 `references/*.md`），可以在需要时再次使用 `file` "
    "读取这些文件，此时同样需要传入完整的绝对路径（以对应技能的 `root` 作为前缀，例如 `<root>/scripts/main.js`）。",
};

std::string skillLine(const AgentSkill& skill) {
    return "- **" + skill.name + "** (`root: " + paths::standardized(skill.rootURL).string() +
           "`): " + skill.description;
}

std::string omissionLine(std::size_t total, std::size_t limit) {
    return "_已省略其余 " + std::to_string(total - limit) + " 个技能，仅展示前 " + std::to_string(limit) + " 个。_";
}

}  // namespace

std::string buildSystemPrompt(const std::string& basePrompt, const std::optional<std::string>& rules,
                              const std::optional<std::filesystem::path>& agentFolder,
                              const std::vector<std::string>& excludedSkillNames) {
    std::vector<AgentSkill> skills;
    if (agentFolder)
        skills = skillsNotNamedIn(AgentSkillLoader::listSkills(*agentFolder / "skills"), excludedSkillNames);

    PromptParts parts;
    if (rules) parts.addTrimmed(*rules);
    parts.addTrimmed(basePrompt);
    parts.addUnlessEmpty(skillsSection(skills, kDefaultSkillLimit));
    return parts.joined();
}

std::string skillsSection(const std::vector<AgentSkill>& skills, std::size_t limit) {
    if (skills.empty()) return {};
    auto sorted = skills;
    std::stable_sort(sorted.begin(), sorted.end(), [](const AgentSkill& a, const AgentSkill& b) {
        return text_comparison::canonicalLess(a.name, b.name);
    });

    std::vector<std::string> lines{std::string(kHeading), "", std::string(kIntroduction), ""};
    for (std::size_t i = 0; i < sorted.size() && i < limit; ++i) lines.push_back(skillLine(sorted[i]));
    if (sorted.size() > limit) {
        lines.emplace_back();
        lines.push_back(omissionLine(sorted.size(), limit));
    }
    lines.emplace_back();
    lines.emplace_back(kUsageHeading);
    lines.insert(lines.end(), std::begin(kUsageSteps), std::end(kUsageSteps));

    return join(lines, "\n");
}

}  // namespace corvane::AgentSkillPromptBuilder
