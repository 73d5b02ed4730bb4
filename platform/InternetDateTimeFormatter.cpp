#include "platform/InternetDateTimeFormatter.h"

#include <unicode/timezone.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace pimo::platform {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `count` ASCII digits at `pos`.
std::optional<unsigned> digits(std::string_view text, std::size_t& pos, std::size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += count;
    return value;
}

bool literal(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

std::optional<double> fraction(std::string_view text, std::size_t& pos) {
    if (!literal(text, pos, '.')) return std::nullopt;
    double value = 0;
    double scale = 0.1;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9) {
        value += (text[pos] - '0') * scale;
        scale /= 10;
        ++pos;
    }
    if (pos == start) return std::nullopt;
    return value;
}

// The zone designator as an offset east of UTC in seconds.
std::optional<int> zoneOffset(std::string_view text, std::size_t& pos) {
    if (literal(text, pos, 'Z')) return 0;
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
    const int sign = text[pos++] == '-' ? -1 : 1;
    const auto hours = digits(text, pos, 2);
    if (!hours || !literal(text, pos, ':')) return std::nullopt;
    const auto minutes = digits(text, pos, 2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    return sign * static_cast<int>(*hours * 3600 + *minutes * 60);
}

// Whole seconds of `date` at `offset` seconds east of UTC, with that offset as the zone designator.
std::string formatWithOffset(corvane::Date date, int offset) {
    const auto local = static_cast<std::int64_t>(std::floor(date.unixSeconds())) + offset;
    const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const std::int64_t secondOfDay = local - days * 86400;
    const Civil civil = civilFromDays(days);

    char zone[16] = "Z";
    if (offset != 0) {
        const int magnitude = offset < 0 ? -offset : offset;
        std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d%s", static_cast<long long>(civil.year),
                  civil.month, civil.day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60), zone);
    return text;
}

}  // namespace

struct InternetDateTimeFormatter::Impl {
    std::unique_ptr<icu::TimeZone> zone{icu::TimeZone::createDefault()};
};

InternetDateTimeFormatter::InternetDateTimeFormatter() : impl_(std::make_unique<Impl>()) {}
InternetDateTimeFormatter::~InternetDateTimeFormatter() = default;

std::string InternetDateTimeFormatter::format(corvane::Date date) const {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    impl_->zone->getOffset(std::floor(date.unixSeconds()) * 1000.0, false, raw, dst, status);
    return formatWithOffset(date, U_SUCCESS(status) ? (raw + dst) / 1000 : 0);
}

std::string InternetDateTimeFormatter::formatUTC(corvane::Date date) { return formatWithOffset(date, 0); }

std::optional<corvane::Date> InternetDateTimeFormatter::parse(std::string_view text, bool withFractionalSeconds) {
    std::size_t pos = 0;
    const auto year = digits(text, pos, 4);
    if (!year || !literal(text, pos, '-')) return std::nullopt;
    const auto month = digits(text, pos, 2);
    if (!month || !literal(text, pos, '-')) return std::nullopt;
    const auto day = digits(text, pos, 2);
    if (!day || !literal(text, pos, 'T')) return std::nullopt;
    const auto hour = digits(text, pos, 2);
    if (!hour || !literal(text, pos, ':')) return std::nullopt;
    const auto minute = digits(text, pos, 2);
    if (!minute || !literal(text, pos, ':')) return std::nullopt;
    const auto second = digits(text, pos, 2);
    if (!second) return std::nullopt;
    double fractional = 0;
    if (withFractionalSeconds) {
        const auto value = fraction(text, pos);
        if (!value) return std::nullopt;
        fractional = *value;
    }
    const auto offset = zoneOffset(text, pos);
    if (!offset || pos != text.size()) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
        *second > 59) {
        return std::nullopt;
    }
    const std::int64_t days = daysFromCivil(*year, *month, *day);
    const double unixSeconds =
        static_cast<double>(days * 86400 + *hour * 3600 + *minute * 60 + *second - *offset) + fractional;
    return corvane::Date::fromUnixSeconds(unixSeconds);
}

}  // namespace pimo::platform
