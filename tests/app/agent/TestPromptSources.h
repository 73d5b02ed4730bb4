#pragma once

#include <filesystem>
#include <string>

#include "app/agent/WorkspacePromptSources.h"
#include "corvane/runtime/Text.h"
#include "platform/DateFormatter.h"

namespace pimo::testing {

// Stand-ins for the today-plan notation that give what it gives for the fixture workspaces of
// these tests.
inline WorkspacePromptSources testPromptSources() {
    namespace text = corvane::text;
    WorkspacePromptSources sources;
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
