#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "corvane/base/Date.h"

namespace pimo {

// When a scheduled task falls due: every day at a time, every week on a weekday at a time, or every
// so many minutes after its last run. The editor produces the values; the type enforces no ranges,
// but a value no calendar can match makes the task never due (see nextRunDate).
struct TaskSchedule {
    struct Daily {
        std::int64_t hour = 0;
        std::int64_t minute = 0;
        bool operator==(const Daily&) const = default;
    };
    struct Weekly {
        std::int64_t weekday = 1;  // 1 = Sunday, 2 = Monday … 7 = Saturday
        std::int64_t hour = 0;
        std::int64_t minute = 0;
        bool operator==(const Weekly&) const = default;
    };
    struct Interval {
        std::int64_t minutes = 0;
        bool operator==(const Interval&) const = default;
    };
    using Value = std::variant<Daily, Weekly, Interval>;

    TaskSchedule(Daily daily) : value(daily) {}
    TaskSchedule(Weekly weekly) : value(weekly) {}
    TaskSchedule(Interval interval) : value(interval) {}

    // "每天 09:05", "每周日 08:30" ("每周?" for a weekday outside 1…7), "每 45 分钟" up to 59
    // minutes, else whole hours: "每 1 小时" for 60 to 119 minutes.
    std::string displayText() const;

    // The first due time after `reference`, on the user's wall clock: for a daily time, that day's
    // time or, when it is not later, the same time a calendar day on; for a weekly one, the next
    // matching weekday and time strictly after; for an interval, `reference` plus the minutes. A time
    // the clock skips falls on the change, a repeated time counts once. Nothing, so never due, for a
    // weekday outside 1…7, a weekly time no clock shows, or an interval of 0 minutes or less: those
    // would otherwise be due at every check.
    std::optional<corvane::Date> nextRunDate(corvane::Date reference) const;

    // {"daily": {"hour": 9, "minute": 0}}, {"weekly": {"weekday", "hour", "minute"}} or
    // {"interval": {"minutes"}}.
    nlohmann::ordered_json toJSON() const;
    // Reads the one case key among "daily", "weekly" and "interval" (other keys are ignored).
    // Throws DecodingError "Invalid number of keys found, expected one." unless exactly one is
    // present, and a JSON exception when a value is missing or not an integer.
    static TaskSchedule fromJSON(const nlohmann::json& value);

    bool operator==(const TaskSchedule&) const = default;

    Value value;
};

}  // namespace pimo
