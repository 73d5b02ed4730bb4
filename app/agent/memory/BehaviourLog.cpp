#include "app/agent/memory/BehaviourLog.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>

#include "app/workspace/PlannerDocument.h"
#include "corvane/base/Text.h"
#include "platform/DateFormatter.h"

namespace pimo::BehaviourLog {

namespace {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        result.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return result;
        start = end + 1;
    }
}

std::string joined(std::vector<std::string_view>::const_iterator begin,
                   std::vector<std::string_view>::const_iterator end) {
    std::string result;
    for (auto it = begin; it != end; ++it) {
        if (it != begin) result += '\n';
        result += *it;
    }
    return result;
}

}  // namespace

std::vector<std::string> lastDays(std::size_t count, const corvane::Clock& clock) {
    std::vector<std::string> days;
    const double nowMillis = clock.now().unixSeconds() * 1000.0;
    for (std::size_t k = 0; k < count; ++k) {
        UErrorCode status = U_ZERO_ERROR;
        icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
        calendar.setTime(nowMillis, status);
        calendar.add(UCAL_DATE, -static_cast<int32_t>(k), status);
        const UDate day = calendar.getTime(status);
        if (U_FAILURE(status)) continue;
        days.push_back(PlannerDocument::dateOnlyFormatter().format(corvane::Date::fromUnixSeconds(day / 1000.0)));
    }
    return days;
}

std::string behaviourLogExcerpt(std::string_view log, std::size_t days, const corvane::Clock& clock) {
    const std::vector<std::string> dayTexts = lastDays(days, clock);
    std::vector<std::string_view> kept;
    for (const std::string_view line : lines(log)) {
        if (kept.size() == kMaxExcerptLines) break;
        if (!corvane::text::startsWith(line, "- ")) continue;
        for (const auto& day : dayTexts) {
            if (corvane::text::contains(line, day)) {
                kept.push_back(line);
                break;
            }
        }
    }
    return joined(kept.begin(), kept.end());
}

FrontMatterSplit splitFrontMatter(std::string_view text) {
    const std::vector<std::string_view> all = lines(text);
    if (all.size() < 2 || all.front() != "---") return {std::nullopt, std::string(text)};
    for (auto closing = all.begin() + 1; closing != all.end(); ++closing) {
        if (*closing == "---") return {joined(all.begin(), closing + 1), joined(closing + 1, all.end())};
    }
    return {std::nullopt, std::string(text)};
}

std::string cappedKeepingFrontMatter(std::string_view text, std::size_t limit) {
    const FrontMatterSplit split = splitFrontMatter(text);
    if (corvane::text::characterCount(split.body) <= limit) return std::string(text);
    std::string capped = corvane::text::prefix(split.body, limit) + std::string(kTruncationNote);
    if (split.frontMatter && !split.frontMatter->empty()) return *split.frontMatter + "\n" + capped;
    return capped;
}

}  // namespace pimo::BehaviourLog
