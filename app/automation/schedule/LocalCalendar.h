#pragma once

#include <QDate>
#include <QTime>
#include <optional>

#include "corvane/base/Date.h"

// Calendar arithmetic on the user's wall clock, in the system time zone as it is now (the TZ
// variable, else /etc/localtime), which a test may change between calls.
namespace pimo::local_calendar {

// The instant at which the wall clock shows `time` on `date`. A wall time that the zone skips (the
// spring-forward gap) gives the next time that exists, the change itself; a wall time that happens
// twice (the autumn repeat) gives the first. Nothing for an invalid date or time.
std::optional<corvane::Date> instantOf(QDate date, QTime time);

// The wall-clock date and time of an instant.
QDate dateOf(corvane::Date instant);
QTime timeOf(corvane::Date instant);

// The same wall-clock time `days` calendar days later, by the rules of instantOf.
std::optional<corvane::Date> addingDays(corvane::Date instant, qint64 days);

}  // namespace pimo::local_calendar
