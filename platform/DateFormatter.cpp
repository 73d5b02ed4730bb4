#include "platform/DateFormatter.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace pimo::platform {

// ICU formatters must not be used by two threads at once, so each call borrows a copy of the
// configured formatter from a pool; threads only wait for each other to take or return one.
struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> prototype;
    // The pattern is "yyyy-MM-dd" and writes ASCII digits, so that such a day text can be read
    // without the general parser.
    bool readsAsciiDays = false;
    std::mutex mutex;
    // A formatter and, once a day text was read with it, a copy of its calendar to set days on.
    struct Tools {
        std::unique_ptr<icu::SimpleDateFormat> format;
        std::unique_ptr<icu::Calendar> day;
    };
    std::vector<Tools> idle;

    class Borrowed {
    public:
        explicit Borrowed(Impl& owner) : owner_(owner) {
            {
                std::lock_guard guard(owner_.mutex);
                if (!owner_.idle.empty()) {
                    tools_ = std::move(owner_.idle.back());
                    owner_.idle.pop_back();
                }
            }
            if (!tools_.format) tools_.format.reset(owner_.prototype->clone());
        }
        ~Borrowed() {
            std::lock_guard guard(owner_.mutex);
            owner_.idle.push_back(std::move(tools_));
        }
        icu::SimpleDateFormat* operator->() const { return tools_.format.get(); }
        // The formatter's calendar to set fields on, the formatter's own left as it is.
        icu::Calendar& dayCalendar() {
            if (!tools_.day) tools_.day.reset(tools_.format->getCalendar()->clone());
            return *tools_.day;
        }

    private:
        Impl& owner_;
        Tools tools_;
    };
};

namespace {

constexpr std::string_view kDayPattern = "yyyy-MM-dd";

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int digitsValue(std::string_view digits) {
    int value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

// The day of a text written as four, two and two ASCII digits between hyphens, the year not
// beginning with 0, set on `calendar` (a copy of the parser's, cleared here) as the parser sets the
// fields it reads, so that the calendar decides the instant (the start of that day in its zone) and
// refuses a day that does not exist, exactly as parsing does. No value when the text has another form.
std::optional<std::optional<corvane::Date>> asciiDay(std::string_view text, icu::Calendar& calendar) {
    if (text.size() != kDayPattern.size() || text[4] != '-' || text[7] != '-' || text[0] == '0') return std::nullopt;
    for (const std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isAsciiDigit(text[at])) return std::nullopt;
    }
    calendar.clear();
    calendar.set(UCAL_YEAR, digitsValue(text.substr(0, 4)));
    calendar.set(UCAL_MONTH, digitsValue(text.substr(5, 2)) - 1);
    calendar.set(UCAL_DATE, digitsValue(text.substr(8, 2)));
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) return std::optional<corvane::Date>();
    return corvane::Date::fromUnixSeconds(millis / 1000.0);
}

}  // namespace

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
    const std::string sample = format(corvane::Date::fromUnixSeconds(1e9));
    impl_->readsAsciiDays = pattern == kDayPattern && std::all_of(sample.begin(), sample.end(),
                                                                  [](char c) { return isAsciiDigit(c) || c == '-'; });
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
    if (impl_->readsAsciiDays) {
        if (auto day = asciiDay(text, Impl::Borrowed(*impl_).dayCalendar())) return *day;
    }
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    const UDate millis = Impl::Borrowed(*impl_)->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return corvane::Date::fromUnixSeconds(millis / 1000.0);
}

}  // namespace pimo::platform
