#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "corvane/runtime/Date.h"

namespace pimo {

// What the workspace system prompt takes from the today-plan notation. Each is one call of that
// component; the builder only composes their results.
struct WorkspacePromptSources {
    struct PlanItemCounts {
        std::size_t open = 0;
        std::size_t done = 0;
    };

    // The folder of a day's Daily note under the root.
    std::function<std::filesystem::path(corvane::Date day, const std::filesystem::path& root)> dailyFolder;
    // "Daily/yyyy/MM/yyyy-MM-dd.md" of a day.
    std::function<std::string(corvane::Date day)> dailyNoteRelativePath;
    // How many plan items of a note are open and how many are completed.
    std::function<PlanItemCounts(std::string_view note)> countPlanItems;
};

}  // namespace pimo
