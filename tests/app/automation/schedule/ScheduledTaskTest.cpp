/*
 * Tests for task schedules and stored task lists. They check the display text, the next run time
 * in local wall-clock terms (in two zones and across New York clock changes), JSON encoding and
 * decoding, and the built-in tasks. The `instant` and `wallClock` helpers turn text into a `Date`,
 * and `shown` turns an optional `Date` back into text. Expected and actual results are compared as
 * UTC strings, so a failure prints readable times.
 */
#include "app/automation/schedule/ScheduledTask.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <set>

#include "corvane/base/Uuid.h"
#include "tests/support/ScopedTimeZone.h"

namespace pimo {
namespace {

using corvane::Date;
using Daily = TaskSchedule::Daily;
using Weekly = TaskSchedule::Weekly;
using Interval = TaskSchedule::Interval;

// An instant written with its offset ("2024-03-10T03:00:00-04:00"), independent of the zone in force.
Date instant(const char* iso) {
    // The text carries its own offset, so the parsed moment is absolute. For example, "-04:00" at
    // 03:00 gives 07:00 UTC whatever zone is pinned.
    const QDateTime parsed = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    EXPECT_TRUE(parsed.isValid()) << iso;
    // Milliseconds become fractional seconds: 1715000000123 ms gives 1715000000.123.
    return Date::fromUnixSeconds(static_cast<double>(parsed.toMSecsSinceEpoch()) / 1000.0);
}

// A wall-clock time ("2024-05-06 08:00:00") in the named zone.
Date wallClock(const char* zone, const char* text) {
    const QDateTime local = QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss");
    // The parsed text has no zone, so its date and time are reattached to the named zone.
    // "2024-05-06 08:00:00" in Asia/Shanghai is 00:00 UTC.
    const QDateTime zoned(local.date(), local.time(), QTimeZone(zone));
    EXPECT_TRUE(zoned.isValid()) << text;
    return Date::fromUnixSeconds(static_cast<double>(zoned.toMSecsSinceEpoch()) / 1000.0);
}

std::string shown(std::optional<Date> date) {
    // A missing result prints as "never", so a schedule that yields nothing fails with a clear
    // message instead of crashing on dereference.
    if (!date) return "never";
    // The cast to qint64 truncates anything below a millisecond before the UTC text is built.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date->unixSeconds() * 1000), QTimeZone::utc())
        .toString(Qt::ISODateWithMs)
        .toStdString();
}

TEST(ScheduledTaskTest, DisplayTexts) {
    // Weekday 1 is Sunday and 7 is Saturday; 0 and 8 print "?". Intervals of 60 minutes or more
    // print whole hours, truncated: 90 gives 1 and 150 gives 2. Shorter intervals, including 0,
    // print in minutes.
    const struct {
        TaskSchedule schedule;
        const char* text;
    } cases[] = {
        {Daily{7, 5}, "每天 07:05"},       {Daily{9, 0}, "每天 09:00"},        {Weekly{1, 8, 30}, "每周日 08:30"},
        {Weekly{2, 9, 0}, "每周一 09:00"}, {Weekly{6, 18, 0}, "每周五 18:00"}, {Weekly{7, 23, 59}, "每周六 23:59"},
        {Weekly{0, 8, 30}, "每周? 08:30"}, {Weekly{8, 8, 30}, "每周? 08:30"},  {Interval{45}, "每 45 分钟"},
        {Interval{59}, "每 59 分钟"},      {Interval{60}, "每 1 小时"},        {Interval{90}, "每 1 小时"},
        {Interval{150}, "每 2 小时"},      {Interval{0}, "每 0 分钟"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.schedule.displayText(), c.text);
}

// The wall-clock rules hold in any zone; each case runs on dates without a clock change.
class WallClockScheduleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WallClockScheduleTest, NextRunDates) {
    const char* zone = GetParam();
    // Pins the parameter zone, so the schedule's local-time arithmetic and `wallClock` use the
    // same zone.
    testing::ScopedTimeZone pinned(zone);
    // A result must be strictly later than the reference, so a reference exactly at 09:00 gives
    // the next day. An hour of 25 has no such time and falls back to the reference plus one day.
    // An interval adds its minutes to the reference itself, for example 4320 minutes is three
    // days.
    const struct {
        TaskSchedule schedule;
        const char* reference;
        const char* expected;
    } cases[] = {
        {Daily{9, 0}, "2024-05-06 08:00:00", "2024-05-06 09:00:00"},
        {Daily{9, 0}, "2024-05-06 09:00:30", "2024-05-07 09:00:00"},
        {Daily{9, 0}, "2024-05-06 09:00:00", "2024-05-07 09:00:00"},  // not later: the next day
        {Daily{0, 0}, "2024-12-31 23:59:59", "2025-01-01 00:00:00"},
        {Daily{25, 0}, "2024-05-06 10:15:00", "2024-05-07 10:15:00"},  // no such time: a day after the reference
        {Weekly{6, 18, 0}, "2024-05-10 18:00:40", "2024-05-17 18:00:00"},
        {Weekly{6, 18, 0}, "2024-05-08 12:00:00", "2024-05-10 18:00:00"},
        {Weekly{6, 18, 0}, "2024-05-10 17:59:59", "2024-05-10 18:00:00"},
        {Weekly{1, 8, 30}, "2024-05-11 09:00:00", "2024-05-12 08:30:00"},
        {Interval{30}, "2024-05-06 10:07:50", "2024-05-06 10:37:50"},
        {Interval{60 * 24 * 3}, "2024-05-06 10:00:00", "2024-05-09 10:00:00"},
    };
    for (const auto& c : cases) {
        // Labels each failure with the schedule text and the reference.
        SCOPED_TRACE(c.schedule.displayText() + " after " + c.reference);
        EXPECT_EQ(shown(c.schedule.nextRunDate(wallClock(zone, c.reference))), shown(wallClock(zone, c.expected)));
    }
}

// With `distantPast` as the reference, every valid schedule must give a date before now, meaning a
// task that has never run is due immediately. `Daily{25, 0}` counts as valid here through its
// one-day fallback.
TEST_P(WallClockScheduleTest, NeverRunTasksAreDueAtOnceAndImpossibleOnesNever) {
    testing::ScopedTimeZone pinned(GetParam());
    const Date now = instant("2024-05-06T15:00:00Z");
    for (const TaskSchedule schedule : {TaskSchedule(Daily{9, 0}), TaskSchedule(Weekly{6, 18, 0}),
                                        TaskSchedule(Interval{30}), TaskSchedule(Daily{25, 0})}) {
        const auto due = schedule.nextRunDate(Date::distantPast());
        ASSERT_TRUE(due) << schedule.displayText();
        EXPECT_LT(*due, now) << schedule.displayText();
    }
    // A weekday outside 1 to 7, an hour of 24, a minute of 60 and an interval of 0 or less give no
    // date, whatever the reference.
    for (const TaskSchedule schedule :
         {TaskSchedule(Weekly{0, 9, 0}), TaskSchedule(Weekly{8, 9, 0}), TaskSchedule(Weekly{-3, 9, 0}),
          TaskSchedule(Weekly{2, 24, 0}), TaskSchedule(Weekly{2, 9, 60}), TaskSchedule(Interval{0}),
          TaskSchedule(Interval{-5})}) {
        EXPECT_EQ(schedule.nextRunDate(now), std::nullopt) << schedule.displayText();
        EXPECT_EQ(schedule.nextRunDate(Date::distantPast()), std::nullopt) << schedule.displayText();
    }
}

// Shanghai has no clock changes, while New York does; the dates in the cases above avoid New
// York's changes.
INSTANTIATE_TEST_SUITE_P(Zones, WallClockScheduleTest, ::testing::Values("Asia/Shanghai", "America/New_York"));

// New York skips 02:00-03:00 on 2024-03-10 and repeats 01:00-02:00 on 2024-11-03.
TEST(ScheduledTaskTest, ClockChangesCountOnceAndSkippedTimesFallOnTheChange) {
    testing::ScopedTimeZone pinned("America/New_York");
    const struct {
        TaskSchedule schedule;
        const char* reference;
        const char* expected;
    } cases[] = {
        {Daily{2, 30}, "2024-03-10T00:10:00-05:00", "2024-03-10T03:00:00-04:00"},
        {Daily{2, 30}, "2024-03-09T02:30:05-05:00", "2024-03-10T03:00:00-04:00"},
        {Daily{2, 30}, "2024-03-10T03:00:05-04:00", "2024-03-11T03:00:00-04:00"},
        {Daily{9, 0}, "2024-03-09T09:00:30-05:00", "2024-03-10T09:00:00-04:00"},
        {Weekly{1, 2, 30}, "2024-03-09T12:00:00-05:00", "2024-03-10T03:00:00-04:00"},
        {Daily{1, 30}, "2024-11-03T00:10:00-04:00", "2024-11-03T01:30:00-04:00"},
        {Daily{1, 30}, "2024-11-03T01:30:05-04:00", "2024-11-04T01:30:00-05:00"},
        {Daily{1, 30}, "2024-11-03T01:10:00-05:00", "2024-11-04T01:30:00-05:00"},
        {Weekly{1, 1, 30}, "2024-11-03T01:30:05-04:00", "2024-11-10T01:30:00-05:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schedule.displayText() + " after " + c.reference);
        EXPECT_EQ(shown(c.schedule.nextRunDate(instant(c.reference))), shown(instant(c.expected)));
    }
}

ScheduledTask sampleTask() {
    // Field order, as the JSON below shows, is id, name, prompt, schedule, isEnabled, lastRunAt,
    // lastRunSummary, lastRunFailed. The fractional `lastRunAt` checks that sub-second values
    // survive the round trip.
    return {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
            "晨间整理",
            "整理今天的计划",
            Weekly{2, 8, 30},
            true,
            Date{736000000.25},
            "已完成",
            false};
}

TEST(ScheduledTaskTest, EncodesTheStoredFormAndReadsItBack) {
    ScheduledTask task = sampleTask();
    // Keys come out in declaration order, and a schedule is nested under its case name.
    EXPECT_EQ(task.toJSON().dump(),
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"晨间整理","prompt":"整理今天的计划",)"
              R"("schedule":{"weekly":{"weekday":2,"hour":8,"minute":30}},"isEnabled":true,)"
              R"("lastRunAt":736000000.25,"lastRunSummary":"已完成","lastRunFailed":false})");
    // Cleared optionals are left out of the output rather than written as null.
    task.lastRunAt.reset();
    task.lastRunSummary.reset();
    EXPECT_EQ(task.toJSON().dump(),
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"晨间整理","prompt":"整理今天的计划",)"
              R"("schedule":{"weekly":{"weekday":2,"hour":8,"minute":30}},"isEnabled":true,"lastRunFailed":false})");

    // Encoding yields an optional string; decoding yields a value or an error with a description.
    const auto encoded = encodeScheduledTasks({sampleTask(), task});
    ASSERT_TRUE(encoded);
    auto decoded = decodeScheduledTasks(*encoded);
    ASSERT_TRUE(decoded) << decoded.error().localizedDescription;
    EXPECT_EQ(decoded.value(), (std::vector<ScheduledTask>{sampleTask(), task}));
    // An empty list encodes to "[]".
    EXPECT_EQ(encodeScheduledTasks({}), "[]");

    ScheduledTask broken = sampleTask();
    // Invalid UTF-8 in any field makes the whole list fail to encode.
    broken.name = "\xff\xfe";
    EXPECT_EQ(encodeScheduledTasks({broken}), std::nullopt);
}

// Builds a one-element array with a lowercase id. `more` supplies the required `lastRunFailed`,
// and passing "" omits it.
std::string taskWith(const std::string& schedule, const std::string& more = R"(,"lastRunFailed":false)") {
    return R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"n","prompt":"p","schedule":)" + schedule +
           R"(,"isEnabled":true)" + more + "}]";
}

// Unknown keys are ignored, both on the task and beside a single schedule key. Null optionals read
// as absent, while a negative `lastRunAt` and an empty summary are kept.
TEST(ScheduledTaskTest, DecodesLeniently) {
    const struct {
        std::string json;
        TaskSchedule schedule;
        std::optional<Date> lastRunAt;
        std::optional<std::string> summary;
    } cases[] = {
        {taskWith(R"({"daily":{"hour":9,"minute":5}})"), Daily{9, 5}, {}, {}},
        {taskWith(R"({"interval":{"minutes":45},"note":"x"})"), Interval{45}, {}, {}},
        {taskWith(R"({"weekly":{"weekday":6,"hour":18,"minute":0}})",
                  R"(,"lastRunAt":null,"lastRunSummary":null,"lastRunFailed":true,"extra":1)"),
         Weekly{6, 18, 0},
         {},
         {}},
        {taskWith(R"({"daily":{"hour":9,"minute":0}})",
                  R"(,"lastRunAt":-12.5,"lastRunSummary":"","lastRunFailed":false)"),
         Daily{9, 0}, Date{-12.5}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto decoded = decodeScheduledTasks(c.json);
        ASSERT_TRUE(decoded) << decoded.error().localizedDescription;
        ASSERT_EQ(decoded.value().size(), 1u);
        const ScheduledTask& task = decoded.value()[0];
        // The lowercase id is stored in uppercase form.
        EXPECT_EQ(task.id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        EXPECT_EQ(task.schedule, c.schedule);
        EXPECT_EQ(task.lastRunAt, c.lastRunAt);
        EXPECT_EQ(task.lastRunSummary, c.summary);
    }
}

TEST(ScheduledTaskTest, AnyBadElementFailsTheWholeList) {
    const std::string keyCount = "Invalid number of keys found, expected one.";
    const struct {
        std::string json;
        // An empty reason matches any message, so those cases check only that decoding fails.
        std::string reason;  // part of the error text
    } cases[] = {
        {taskWith(R"({"daily":{"hour":9,"minute":0},"weekly":{"weekday":1,"hour":9,"minute":0}})"), keyCount},
        {taskWith(R"({"note":"x"})"), keyCount},
        {taskWith(R"({})"), keyCount},
        {taskWith(R"({"daily":{"hour":9}})"), "minute"},
        {taskWith(R"({"daily":{"hour":9.5,"minute":0}})"), "integer"},
        {taskWith(R"({"daily":{"hour":"9","minute":0}})"), "integer"},
        {taskWith(R"({"interval":{"minutes":99999999999999999999}})"), ""},
        {taskWith(R"({"daily":null})"), "object"},
        {taskWith(R"({"daily":{"hour":9,"minute":0}})", ""), "lastRunFailed"},
        {taskWith(R"({"daily":{"hour":9,"minute":0}})", R"(,"lastRunFailed":0)"), "boolean"},
        {R"([{"id":"not-a-uuid","name":"n","prompt":"p","schedule":{"interval":{"minutes":5}},"isEnabled":true,)"
         R"("lastRunFailed":false}])",
         "UUID"},
        {R"({"tasks":[]})", "array"},
        {"[", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto decoded = decodeScheduledTasks(c.json);
        ASSERT_FALSE(decoded);
        EXPECT_NE(decoded.error().localizedDescription.find(c.reason), std::string::npos)
            << decoded.error().localizedDescription;
    }
    // The two-key case must give exactly the count message, not just contain it.
    auto twoKeys = decodeScheduledTasks(cases[0].json);
    EXPECT_EQ(twoKeys.error().localizedDescription, keyCount);
}

TEST(ScheduledTaskTest, BuiltInTasks) {
    // Each call returns the same stored list, as the address check at the end confirms.
    const auto& tasks = ScheduledTask::defaultTasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].name, "每日规划");
    EXPECT_EQ(tasks[0].schedule, TaskSchedule(Daily{9, 0}));
    EXPECT_EQ(
        tasks[0].prompt,
        "请为今天执行每日规划：创建今日 daily note，整理昨日未完成的任务，安排今日重点工作，并给出简要行动建议。");
    EXPECT_EQ(tasks[1].name, "每周回顾");
    EXPECT_EQ(tasks[1].schedule, TaskSchedule(Weekly{6, 18, 0}));
    EXPECT_EQ(tasks[1].prompt,
              "请执行每周回顾：总结本周完成的工作和未完成事项，提炼经验与收获，为下周制定初步计划并列出重点目标。");
    std::set<std::string> ids;
    for (const auto& task : tasks) {
        EXPECT_FALSE(task.isEnabled);
        EXPECT_FALSE(task.lastRunAt);
        EXPECT_FALSE(task.lastRunSummary);
        EXPECT_FALSE(task.lastRunFailed);
        // Each id must already be in canonical UUID form, and the set size shows the two ids are
        // distinct.
        EXPECT_EQ(corvane::canonicalUuidString(task.id), task.id);
        ids.insert(task.id);
    }
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(&ScheduledTask::defaultTasks(), &tasks);
}

}  // namespace
}  // namespace pimo
