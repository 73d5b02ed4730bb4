#pragma once

#include <compare>

namespace corvane {

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the form the JSON files and
// conversation records store. A plain double, because the "distant past" that marks missing
// dates (year 1) lies outside what a nanosecond std::chrono time_point can hold.
struct Date {
    double secondsSinceReferenceDate = 0;

    static constexpr double kUnixEpochOffset = 978307200.0;  // 1970-01-01 → 2001-01-01

    static constexpr Date distantPast() { return Date{-63114076800.0}; }   // 0001-01-01 00:00:00 UTC
    static constexpr Date distantFuture() { return Date{63113904000.0}; }  // 4001-01-01 00:00:00 UTC
    static constexpr Date fromUnixSeconds(double s) { return Date{s - kUnixEpochOffset}; }
    constexpr double unixSeconds() const { return secondsSinceReferenceDate + kUnixEpochOffset; }

    constexpr Date addingSeconds(double s) const { return Date{secondsSinceReferenceDate + s}; }
    constexpr double secondsSince(Date other) const {
        return secondsSinceReferenceDate - other.secondsSinceReferenceDate;
    }

    constexpr auto operator<=>(const Date&) const = default;
};

}  // namespace corvane
