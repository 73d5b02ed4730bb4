/*
 * TimelinePlayback decides which entry of a timeline is shown at a given moment, and when the
 * shown state next changes. Both tests build timelines with entries and an optional reload time,
 * all in whole minutes from one fixed start, then compare results in minutes. Entries are
 * deliberately given out of order, so neither function may assume a sorted timeline.
 */
#include "widget/host/TimelinePlayback.h"

#include <gtest/gtest.h>

using namespace pimo::widget;

namespace {

// A fixed UTC moment, so every offset in minutes is independent of the machine's clock and zone.
const QDateTime kStart = QDateTime::fromString(QStringLiteral("2025-03-01T09:00:00Z"), Qt::ISODate);

Timeline timelineOf(std::initializer_list<int> entryMinutes, std::optional<int> reloadMinutes) {
    Timeline timeline;
    // Entries keep the order they are given in; nothing here sorts them.
    for (int minutes : entryMinutes)
        timeline.entries.push_back(std::make_shared<TimelineEntry>(kStart.addSecs(60 * minutes)));
    // With no reload minutes, reloadAfter stays unset.
    if (reloadMinutes) timeline.reloadAfter = kStart.addSecs(60 * *reloadMinutes);
    return timeline;
}

std::optional<int> minutesOf(const std::optional<QDateTime>& moment) {
    if (!moment) return std::nullopt;
    // Integer division truncates toward zero, which is exact here because all moments are whole
    // minutes.
    return static_cast<int>(kStart.secsTo(*moment) / 60);
}

}  // namespace

TEST(TimelinePlaybackTest, ShowsTheLatestEntryThatIsDue) {
    struct Case {
        Timeline timeline;
        int now;
        std::optional<int> shown;
    };
    // The rule is the latest entry dated at or before now, whatever the list order. For example,
    // {0, 10, 20} at minute 15 shows 10. An empty timeline shows nothing.
    const std::vector<Case> cases = {
        {timelineOf({0}, 30), 0, 0},           {timelineOf({0, 10, 20}, 30), 15, 10},
        {timelineOf({20, 0, 10}, 30), 25, 20}, {timelineOf({10, 20}, 30), 5, 10},  // none due yet: the earliest
        {timelineOf({}, 30), 5, std::nullopt}, {timelineOf({0, 10, 20}, 30), 10, 10},
        {timelineOf({20, 10, 0}, 30), 20, 20},  // dated exactly now
    };
    for (const Case& c : cases) {
        const auto entry = TimelinePlayback::entryAt(c.timeline, kStart.addSecs(60 * c.now));
        // A null entry maps to nullopt, so the empty-timeline case compares equal.
        EXPECT_EQ(entry ? std::optional(static_cast<int>(kStart.secsTo(entry->date()) / 60)) : std::nullopt, c.shown)
            << "at minute " << c.now;
    }
}

TEST(TimelinePlaybackTest, TheNextChangeIsTheNextEntryOrTheReloadWhicheverComesFirst) {
    struct Case {
        Timeline timeline;
        int now;
        std::optional<int> next;
    };
    // An entry dated exactly now is not a change, so {0} at minute 0 gives the reload at 30. A
    // reload already past is still returned as it is. Without a reload and with no later entry,
    // there is no next change.
    const std::vector<Case> cases = {
        {timelineOf({0}, 30), 0, 30},
        {timelineOf({0, 10}, 30), 5, 10},
        {timelineOf({0, 40}, 30), 5, 30},
        {timelineOf({0}, 30), 45, 30},  // overdue: reload at once
        {timelineOf({0, 10}, std::nullopt), 5, 10},
        {timelineOf({0}, std::nullopt), 5, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(minutesOf(TimelinePlayback::nextChange(c.timeline, kStart.addSecs(60 * c.now))), c.next)
            << "at minute " << c.now;
    }
}
