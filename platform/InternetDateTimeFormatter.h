#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/Date.h"

namespace pimo::platform {

// The internet date-time form of RFC 3339: 2025-03-01T09:30:00+08:00, or ...Z at a zero offset.
class InternetDateTimeFormatter {
public:
    // Formats in the time zone that is current now; later changes of the zone do not reach it.
    InternetDateTimeFormatter();
    ~InternetDateTimeFormatter();
    InternetDateTimeFormatter(const InternetDateTimeFormatter&) = delete;
    InternetDateTimeFormatter& operator=(const InternetDateTimeFormatter&) = delete;

    // Whole seconds (a fraction is cut off) and the zone's offset at that instant with a colon.
    std::string format(corvane::Date date) const;
    // Whole seconds in UTC, always ending in "Z": 2025-03-01T01:30:00Z. Fixed width for four-digit
    // years, so ordering these texts orders the instants.
    static std::string formatUTC(corvane::Date date);

    // Reads the whole text: the date with hyphens, "T", the time with colons, a fraction of one to
    // nine digits exactly when `withFractionalSeconds` is set, and a zone designator ("Z" or an
    // offset such as +08:00). Anything else, or a value out of range, gives nothing.
    static std::optional<corvane::Date> parse(std::string_view text, bool withFractionalSeconds);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pimo::platform
