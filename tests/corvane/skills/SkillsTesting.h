#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "corvane/skills/SubAgentConfig.h"
#include "tests/support/TemporaryDirectory.h"

// Fixtures and small file builders shared by the skills tests.
namespace skills_testing {

inline std::filesystem::path fixture(const std::string& relative) {
    return std::filesystem::path(PIMO_FIXTURES_DIR) / "skills" / relative;
}

inline std::string readFixture(const std::string& relative) { return pimo::testing::readFile(fixture(relative)); }

// Writes <skillsFolder>/<name>/SKILL.md with the given text.
inline std::filesystem::path writeSkill(const std::filesystem::path& skillsFolder, const std::string& name,
                                        const std::string& skillFile) {
    pimo::testing::writeFile(skillsFolder / name / "SKILL.md", skillFile);
    return skillsFolder / name;
}

// Replaces every occurrence of `placeholder` in `text`.
inline std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// A kind of sub-agent with 8 steps, default model settings and nothing optional.
inline corvane::SubAgentConfig subAgentKind(std::string type, std::string systemPrompt = "S") {
    return corvane::SubAgentConfig{std::move(type),
                                   std::move(systemPrompt),
                                   std::nullopt,
                                   std::nullopt,
                                   8,
                                   corvane::LLMConfig{},
                                   std::nullopt,
                                   std::nullopt,
                                   {}};
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace skills_testing
