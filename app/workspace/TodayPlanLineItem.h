#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/workspace/PlanCardLineSection.h"
#include "corvane/base/Date.h"

namespace pimo {

// One checkbox line of a plan, identified by its line index, with its tags read out of the title.
struct TodayPlanLineItem {
    // The line's index in the text, counting every line from 0.
    int lineIndex = 0;
    // The text after the checkbox without its tags.
    std::string title;
    bool isCompleted = false;
    // @due(…)
    std::optional<corvane::Date> dueDate;
    // @priority(n)
    std::optional<std::int64_t> sortPriority;
    PlanCardLineSection cardSection = PlanCardLineSection::planCardTasks;
    // @plan(…), trimmed; may be empty.
    std::optional<std::string> linkedPlanPath;
    // @pimo(action:…)
    std::optional<std::string> pimoActionID;
    // @remind(…)
    std::optional<corvane::Date> remindAt;

    bool operator==(const TodayPlanLineItem&) const = default;
};

}  // namespace pimo
