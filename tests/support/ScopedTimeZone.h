#pragma once

#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pimo::testing {

// Makes `zone` (an Olson name such as "Asia/Shanghai") the process's time zone for ICU and the C
// library until destroyed.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        previousIcu_ = icu::TimeZone::createDefault();
        apply(zone);
    }
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
        icu::TimeZone::adoptDefault(previousIcu_);
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static void apply(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }

    std::optional<std::string> previous_;
    icu::TimeZone* previousIcu_;
};

}  // namespace pimo::testing
