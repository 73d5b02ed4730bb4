#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/automation/schedule/TaskSchedule.h"
#include "corvane/base/Date.h"
#include "platform/Expected.h"

namespace pimo {

// A prompt that the planner agent runs on its own when its schedule falls due, with the outcome of
// its latest run. The scheduler service is the only writer of the last-run fields.
struct ScheduledTask {
    std::string id;  // a UUID in its upper-case text form
    std::string name;
    std::string prompt;
    TaskSchedule schedule;
    bool isEnabled = false;
    std::optional<corvane::Date> lastRunAt;  // start of the latest run
    std::optional<std::string> lastRunSummary;
    bool lastRunFailed = false;

    // "每日规划" (daily 09:00) and "每周回顾" (Fridays 18:00), disabled; made once per process, so
    // their identifiers stay the same until it ends.
    static const std::vector<ScheduledTask>& defaultTasks();

    // The keys "id", "name", "prompt", "schedule", "isEnabled", "lastRunAt", "lastRunSummary",
    // "lastRunFailed", the two optional ones only when present; dates in seconds since 2001.
    nlohmann::ordered_json toJSON() const;
    // Requires every key but "lastRunAt" and "lastRunSummary" (which may also be null). Throws a
    // JSON exception or DecodingError on anything else.
    static ScheduledTask fromJSON(const nlohmann::json& value);

    bool operator==(const ScheduledTask&) const = default;
};

// The stored form of a task list: a JSON array. Nothing when a text in it is not valid UTF-8.
std::optional<std::string> encodeScheduledTasks(const std::vector<ScheduledTask>& tasks);
// The whole list, or the reason it does not decode (one bad element fails all).
platform::Expected<std::vector<ScheduledTask>> decodeScheduledTasks(std::string_view bytes);

}  // namespace pimo
