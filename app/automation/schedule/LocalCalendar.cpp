/*
 * Converts between instants and wall-clock dates and times in the current system zone through Qt.
 * instantOf settles skipped and repeated wall times by probing the zone's offsets, and addingDays
 * builds on it. dateOf and timeOf only read the wall clock.
 */
#include "app/automation/schedule/LocalCalendar.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace pimo::local_calendar {
namespace {

constexpr qint64 kDayMilliseconds = 86'400'000;

qint64 millisecondsOf(corvane::Date instant) { return static_cast<qint64>(std::floor(instant.unixSeconds() * 1000.0)); }

corvane::Date instantAt(qint64 unixMilliseconds) {
    return corvane::Date::fromUnixSeconds(static_cast<double>(unixMilliseconds) / 1000.0);
}

qint64 offsetMillisecondsAt(const QTimeZone& zone, qint64 unixMilliseconds) {
    return qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(unixMilliseconds, QTimeZone::utc()))) * 1000;
}

QDateTime wallClock(corvane::Date instant) {
    return QDateTime::fromMSecsSinceEpoch(millisecondsOf(instant), QTimeZone::systemTimeZone());
}

}  // namespace

std::optional<corvane::Date> instantOf(QDate date, QTime time) {
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The wall time read as if it were UTC; each offset in force around it gives one candidate.
    const qint64 wall = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    std::optional<qint64> first;
    qint64 largestOffset = 0;
    bool anyOffset = false;
    // Probing two days before, at and after the wall time covers the offsets on both sides of a
    // nearby change. A candidate counts only if the zone really has the offset that produced it,
    // and the smallest such candidate is the first of a repeated time.
    for (const qint64 probe : {wall - 2 * kDayMilliseconds, wall, wall + 2 * kDayMilliseconds}) {
        const qint64 offset = offsetMillisecondsAt(zone, probe);
        largestOffset = anyOffset ? std::max(largestOffset, offset) : offset;
        anyOffset = true;
        const qint64 candidate = wall - offset;
        if (offsetMillisecondsAt(zone, candidate) == offset && (!first || candidate < *first)) first = candidate;
    }
    if (first) return instantAt(*first);
    // Skipped: the clock jumps over it at the next change after the earliest instant it could be.
    const QTimeZone::OffsetData change =
        zone.nextTransition(QDateTime::fromMSecsSinceEpoch(wall - largestOffset - 1, QTimeZone::utc()));
    // A zone with no later change has nothing to offer here, so the result is empty.
    if (!change.atUtc.isValid()) return std::nullopt;
    return instantAt(change.atUtc.toMSecsSinceEpoch());
}

QDate dateOf(corvane::Date instant) { return wallClock(instant).date(); }

QTime timeOf(corvane::Date instant) { return wallClock(instant).time(); }

std::optional<corvane::Date> addingDays(corvane::Date instant, qint64 days) {
    const QDateTime clock = wallClock(instant);
    // The day moves on the calendar, not by 24 hours, so across a change the instants lie 23 or 25
    // hours apart.
    return instantOf(clock.date().addDays(days), clock.time());
}

}  // namespace pimo::local_calendar
