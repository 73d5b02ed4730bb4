#include "platform/DateFormatter.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <mutex>
#include <vector>

namespace pimo::platform {

// ICU formatters must not be used by two threads at once, so each call borrows a copy of the
// configured formatter from a pool; threads only wait for each other to take or return one.
struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> prototype;
    std::mutex mutex;
    std::vector<std::unique_ptr<icu::SimpleDateFormat>> idle;

    class Borrowed {
    public:
        explicit Borrowed(Impl& owner) : owner_(owner) {
            {
                std::lock_guard guard(owner_.mutex);
                if (!owner_.idle.empty()) {
                    format_ = std::move(owner_.idle.back());
                    owner_.idle.pop_back();
                }
            }
            if (!format_) format_.reset(owner_.prototype->clone());
        }
        ~Borrowed() {
            std::lock_guard guard(owner_.mutex);
            owner_.idle.push_back(std::move(format_));
        }
        icu::SimpleDateFormat* operator->() const { return format_.get(); }

    private:
        Impl& owner_;
        std::unique_ptr<icu::SimpleDateFormat> format_;
    };
};

DateFormatter::DateFormatter(std::string_view pattern, std::string_view localeIdentifier)
    : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale =
        localeIdentifier.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeIdentifier).c_str());
    impl_->prototype = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), locale,
        status);
    auto* calendar = new icu::GregorianCalendar(icu::TimeZone::createDefault(), locale, status);
    impl_->prototype->adoptCalendar(calendar);
    impl_->prototype->setLenient(false);
}

DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(corvane::Date date) const {
    icu::UnicodeString text;
    Impl::Borrowed(*impl_)->format(date.unixSeconds() * 1000.0, text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::optional<corvane::Date> DateFormatter::parse(std::string_view text) const {
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    const UDate millis = Impl::Borrowed(*impl_)->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return corvane::Date::fromUnixSeconds(millis / 1000.0);
}

}  // namespace pimo::platform
