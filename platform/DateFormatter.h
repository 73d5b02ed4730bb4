#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/Date.h"

namespace pimo::platform {

// Formats and reads dates with a fixed ICU pattern ("yyyy-MM-dd") in the user's current locale (or
// the given one, such as "en_US_POSIX") and the time zone current when it is made, always on the
// Gregorian calendar (a locale's own calendar would give other years in file names). Reading
// accepts only a text that the pattern consumes whole. Safe to share between threads.
class DateFormatter {
public:
    explicit DateFormatter(std::string_view pattern, std::string_view localeIdentifier = {});
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    std::string format(corvane::Date date) const;
    std::optional<corvane::Date> parse(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pimo::platform
