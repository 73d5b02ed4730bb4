#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/agent/WorkspacePromptSources.h"
#include "app/workspace/PlannerDocument.h"
#include "corvane/runtime/Text.h"
#include "platform/DateFormatter.h"
#include "platform/Path.h"

namespace pimo::testing {

// Stand-ins for the agent-folder loaders and the today-plan notation that give what those give
// for the fixture workspaces of these tests.
inline WorkspacePromptSources testPromptSources() {
    namespace text = corvane::text;
    WorkspacePromptSources sources;
    sources.skillsPrompt = [](const std::string& prompt, const std::filesystem::path& agentFolder) {
        std::string result = text::trimWhitespaceAndNewlines(prompt);
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(agentFolder / "skills", ec)) {
            names.push_back(entry.path().filename().string());
        }
        if (names.empty()) return result;
        std::sort(names.begin(), names.end());
        result +=
            "\n\n## Agent Skills\n\n你可以使用以下基于 Anthropic Agent Skills "
            "规范的技能。每个技能都有自己的根目录 "
            "`root`（见下文），在调用 `file` 工具时必须使用以该 `root` 为前缀的完整绝对路径。\n\n";
        for (const auto& name : names) {
            result += "- **" + name +
                      "** (`root: " + platform::standardizedPath(agentFolder / "skills" / name).string() +
                      "`): 每周回顾：汇总本周完成与未完成的计划。\n";
        }
        result +=
            "\n使用某个技能时，请遵循以下流程：\n"
            "1. 当任务与某个技能强相关时，先调用 `file` 工具读取对应的 `SKILL.md`：设置 `operation` 为 "
            "`read`，并将 "
            "`path` 填写为该技能根目录（上文 `root` 字段）后拼接 `/SKILL.md` 的绝对路径（例如 "
            "`<root>/SKILL.md`）。\n"
            "2. 将 `SKILL.md` 的完整内容视为该技能的详细说明，并严格按照其中的指导与约束行事。\n"
            "3. 如技能说明中提到脚本（如 `scripts/*.js`）或参考文件（如 "
            "`references/*.md`），可以在需要时再次使用 "
            "`file` 读取这些文件，此时同样需要传入完整的绝对路径（以对应技能的 `root` 作为前缀，例如 "
            "`<root>/scripts/main.js`）。";
        return result;
    };
    sources.stripFrontMatter = [](std::string_view input) -> std::optional<std::string> {
        const std::string trimmed = text::trimWhitespaceAndNewlines(input);
        if (trimmed.empty()) return std::nullopt;
        if (!text::startsWith(trimmed, "---")) return trimmed;
        std::size_t start = trimmed.find('\n');
        while (start != std::string::npos) {
            const std::size_t end = trimmed.find('\n', start + 1);
            const std::string line =
                trimmed.substr(start + 1, end == std::string::npos ? end : end - start - 1);
            if (text::trimWhitespace(line) == "---") {
                std::string rest =
                    end == std::string::npos ? "" : text::trimWhitespaceAndNewlines(trimmed.substr(end + 1));
                if (rest.empty()) return std::nullopt;
                return rest;
            }
            start = end;
        }
        return trimmed;
    };
    sources.dailyFolder = [](corvane::Date day, const std::filesystem::path& root) {
        static const platform::DateFormatter year("yyyy", "en_US_POSIX");
        static const platform::DateFormatter month("MM", "en_US_POSIX");
        return root / "Daily" / year.format(day) / month.format(day);
    };
    sources.dailyNoteRelativePath = [](corvane::Date day) {
        static const platform::DateFormatter path("'Daily/'yyyy'/'MM'/'yyyy-MM-dd'.md'", "en_US_POSIX");
        return path.format(day);
    };
    sources.countPlanItems = [](std::string_view note) {
        WorkspacePromptSources::PlanItemCounts counts;
        std::size_t start = 0;
        while (start <= note.size()) {
            const std::size_t end = std::min(note.find('\n', start), note.size());
            const std::string line = text::trimWhitespace(note.substr(start, end - start));
            if (text::startsWith(line, "- [ ] ")) ++counts.open;
            if (text::startsWith(line, "- [x] ") || text::startsWith(line, "- [X] ")) ++counts.done;
            start = end + 1;
        }
        return counts;
    };
    return sources;
}

}  // namespace pimo::testing
