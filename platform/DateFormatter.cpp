#include "platform/DateFormatter.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <mutex>

namespace pimo::platform {

struct DateFormatter::Impl {
    std::mutex mutex;  // ICU formatters must not be used by two threads at once
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter(std::string_view pattern, std::string_view localeIdentifier)
    : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale =
        localeIdentifier.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeIdentifier).c_str());
    impl_->format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        locale, status);
    auto* calendar = new icu::GregorianCalendar(icu::TimeZone::createDefault(), locale, status);
    impl_->format->adoptCalendar(calendar);
    impl_->format->setLenient(false);
}

DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(corvane::Date date) const {
    icu::UnicodeString text;
    {
        std::lock_guard guard(impl_->mutex);
        impl_->format->format(date.unixSeconds() * 1000.0, text);
    }
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::optional<corvane::Date> DateFormatter::parse(std::string_view text) const {
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    UDate millis;
    {
        std::lock_guard guard(impl_->mutex);
        millis = impl_->format->parse(input, position);
    }
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return corvane::Date::fromUnixSeconds(millis / 1000.0);
}

}  // namespace pimo::platform
