/*
 * Gives each of the three schedule cases its display text, its next due time and its JSON form.
 * Every public method dispatches on `value` with std::visit over an Overloaded set of lambdas, one
 * per case. The due-time helpers turn a clock time into a local date and instant through
 * local_calendar, and reject ranges no calendar can match. fromJSON reads back exactly the shapes
 * toJSON writes: one case key holding an object of integer fields.
 */
#include "app/automation/schedule/TaskSchedule.h"

#include <array>
#include <cstdio>

#include "app/automation/schedule/DecodingError.h"
#include "app/automation/schedule/LocalCalendar.h"
#include "corvane/base/JsonFields.h"

namespace pimo {

namespace json_fields = corvane::json_fields;
using corvane::Date;

namespace {

// The case keys fromJSON counts; exactly one of them must appear.
constexpr std::array<const char*, 3> kCaseKeys{"daily", "weekly", "interval"};
// Indexed by weekday minus one, so index 0 is weekday 1, Sunday.
constexpr std::array<const char*, 7> kWeekdayCharacters{"日", "一", "二", "三", "四", "五", "六"};

// Merges the per-case lambdas into one visitor, so std::visit picks the call operator by the
// active alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Zero-pads to two digits, so (9, 5) gives "09:05"; values outside a clock's range are printed as
// they are, and the buffer fits any two 64-bit values.
std::string clockText(std::int64_t hour, std::int64_t minute) {
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(hour), static_cast<long long>(minute));
    return text;
}

bool isValidWeekday(std::int64_t weekday) { return weekday >= 1 && weekday <= 7; }

// Calendar weekday numbering (1 = Sunday) of a date; Qt counts from Monday.
std::int64_t weekdayOf(QDate date) { return date.dayOfWeek() % 7 + 1; }

// An invalid QTime for values no clock shows.
QTime clockTime(std::int64_t hour, std::int64_t minute) {
    // Rejects the values before narrowing to int, so a huge int64 can't wrap into a valid hour.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return {};
    return QTime(static_cast<int>(hour), static_cast<int>(minute));
}

std::optional<Date> nextDaily(const TaskSchedule::Daily& daily, Date reference) {
    // When the calendar cannot build the time, the reference stands in for it.
    const Date candidate =
        local_calendar::instantOf(local_calendar::dateOf(reference), clockTime(daily.hour, daily.minute))
            .value_or(reference);
    // Only a strictly later time counts: a daily 09:00 checked at exactly 09:00 moves to 09:00 the
    // next day.
    if (candidate > reference) return candidate;
    // When adding a day fails, the same-day candidate is returned.
    return local_calendar::addingDays(candidate, 1).value_or(candidate);
}

std::optional<Date> nextWeekly(const TaskSchedule::Weekly& weekly, Date reference) {
    const QTime time = clockTime(weekly.hour, weekly.minute);
    // Checked up front, so the loop below only ever builds valid times.
    if (!isValidWeekday(weekly.weekday) || !time.isValid()) return std::nullopt;
    const QDate start = local_calendar::dateOf(reference);
    // Two weeks: the weekday of this week may lie before the reference.
    for (qint64 day = 0; day < 15; ++day) {
        // Days 0 to 14 hold the weekday at least twice. For a Sunday 08:30 schedule checked on a
        // Sunday at 09:00, day 0 matches but is not later, so day 7 is returned.
        const QDate date = start.addDays(day);
        if (weekdayOf(date) != weekly.weekday) continue;
        const auto candidate = local_calendar::instantOf(date, time);
        // A date on which the calendar can't place that time is passed over for the next matching
        // week.
        if (candidate && *candidate > reference) return candidate;
    }
    return std::nullopt;
}

std::optional<Date> nextInterval(const TaskSchedule::Interval& interval, Date reference) {
    if (interval.minutes <= 0) return std::nullopt;
    // Minutes become seconds: 45 minutes adds 2700 seconds to the reference.
    return reference.addingSeconds(static_cast<double>(interval.minutes) * 60.0);
}

std::int64_t integerField(const nlohmann::json& object, const char* key) {
    return json_fields::asInteger(json_fields::requiredValue(object, key));
}

}  // namespace

std::string TaskSchedule::displayText() const {
    return std::visit(Overloaded{
                          [](const Daily& daily) { return "每天 " + clockText(daily.hour, daily.minute); },
                          [](const Weekly& weekly) {
                              const std::string day =
                                  isValidWeekday(weekly.weekday)
                                      ? kWeekdayCharacters[static_cast<std::size_t>(weekly.weekday - 1)]
                                      : "?";
                              return "每周" + day + " " + clockText(weekly.hour, weekly.minute);
                          },
                          [](const Interval& interval) {
                              // Integer division drops leftover minutes, so 150 shows as "每 2 小时".
                              if (interval.minutes <= 59) return "每 " + std::to_string(interval.minutes) + " 分钟";
                              return "每 " + std::to_string(interval.minutes / 60) + " 小时";
                          },
                      },
                      value);
}

std::optional<Date> TaskSchedule::nextRunDate(Date reference) const {
    return std::visit(Overloaded{
                          [&](const Daily& daily) { return nextDaily(daily, reference); },
                          [&](const Weekly& weekly) { return nextWeekly(weekly, reference); },
                          [&](const Interval& interval) { return nextInterval(interval, reference); },
                      },
                      value);
}

nlohmann::ordered_json TaskSchedule::toJSON() const {
    using nlohmann::ordered_json;
    return std::visit(
        Overloaded{
            [](const Daily& daily) {
                return ordered_json{{"daily", ordered_json{{"hour", daily.hour}, {"minute", daily.minute}}}};
            },
            [](const Weekly& weekly) {
                return ordered_json{
                    {"weekly",
                     ordered_json{{"weekday", weekly.weekday}, {"hour", weekly.hour}, {"minute", weekly.minute}}}};
            },
            [](const Interval& interval) {
                return ordered_json{{"interval", ordered_json{{"minutes", interval.minutes}}}};
            },
        },
        value);
}

TaskSchedule TaskSchedule::fromJSON(const nlohmann::json& value) {
    const nlohmann::json& object = json_fields::asObject(value);
    std::size_t found = 0;
    for (const char* key : kCaseKeys) found += object.contains(key) ? 1 : 0;
    // Counting first rejects both an object with no case key and one with two, such as daily and
    // interval together.
    if (found != 1) throw DecodingError("Invalid number of keys found, expected one.");
    if (object.contains("daily")) {
        const auto& daily = json_fields::asObject(object.at("daily"));
        return Daily{integerField(daily, "hour"), integerField(daily, "minute")};
    }
    if (object.contains("weekly")) {
        const auto& weekly = json_fields::asObject(object.at("weekly"));
        return Weekly{integerField(weekly, "weekday"), integerField(weekly, "hour"), integerField(weekly, "minute")};
    }
    // After the count, neither daily nor weekly means interval is the one key present.
    const auto& interval = json_fields::asObject(object.at("interval"));
    return Interval{integerField(interval, "minutes")};
}

}  // namespace pimo
