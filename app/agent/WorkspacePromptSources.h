#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/runtime/Date.h"

namespace pimo {

// What the workspace system prompt takes from the agent-folder loaders (skills and front matter)
// and from the today-plan notation. Each is one call of those components; the builder only
// composes their results.
struct WorkspacePromptSources {
    struct PlanItemCounts {
        std::size_t open = 0;
        std::size_t done = 0;
    };

    // The prompt so far followed by the skills section of the agent folder's skills: the skills
    // prompt builder with no rules and no excluded skills.
    std::function<std::string(const std::string& prompt, const std::filesystem::path& agentFolder)>
        skillsPrompt;
    // A Markdown text without its leading front matter, trimmed; nothing when no text remains.
    std::function<std::optional<std::string>(std::string_view text)> stripFrontMatter;
    // The folder of a day's Daily note under the root.
    std::function<std::filesystem::path(corvane::Date day, const std::filesystem::path& root)> dailyFolder;
    // "Daily/yyyy/MM/yyyy-MM-dd.md" of a day.
    std::function<std::string(corvane::Date day)> dailyNoteRelativePath;
    // How many plan items of a note are open and how many are completed.
    std::function<PlanItemCounts(std::string_view note)> countPlanItems;
};

}  // namespace pimo
