#include "app/workspace/PlanMarkdown.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/workspace/PlanProgressWalk.h"
#include "app/workspace/PlanTag.h"
#include "app/workspace/WorkspaceRelativePath.h"
#include "corvane/base/ConfinedRoot.h"
#include "corvane/base/Text.h"
#include "platform/DateFormatter.h"
#include "platform/FileStatus.h"
#include "platform/InternetDateTimeFormatter.h"
#include "platform/Path.h"

namespace pimo {

namespace text = corvane::text;
using corvane::Date;

namespace {

constexpr std::string_view kOpenItem = "- [ ] ";
constexpr std::string_view kDoneItems[] = {"- [x] ", "- [X] "};
constexpr std::string_view kDescriptionHeadings[] = {"## 描述", "## Description"};

// The tags of a plan line, in the order they are taken out of it. Case-sensitive.
constexpr PlanTag kPriorityTag{"@priority(", PlanTag::Value::decimalDigits};
constexpr PlanTag kDueTag{"@due(", PlanTag::Value::anyButClosingParenthesis};
constexpr PlanTag kTagTag{"@tag(", PlanTag::Value::anyButClosingParenthesis};
constexpr PlanTag kPlanTag{"@plan(", PlanTag::Value::anyButClosingParenthesis};
constexpr PlanTag kActionTag{"@pimo(action:", PlanTag::Value::actionName};
constexpr PlanTag kRemindTag{"@remind(", PlanTag::Value::anyButClosingParenthesis};

const platform::DateFormatter& remindFormatter() {
    static const auto* formatter = new platform::DateFormatter("yyyy-MM-dd HH:mm", "en_US_POSIX");
    return *formatter;
}

// The value of ASCII decimal digits; nothing for other digits or beyond the 64-bit range.
std::optional<std::int64_t> asciiInteger(std::string_view digits) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<Date> parseDueDate(std::string_view value) {
    if (auto date = platform::InternetDateTimeFormatter::parse(value, /*withFractionalSeconds=*/false)) return date;
    return PlannerDocument::dateOnlyFormatter().parse(value);
}

// One pass from left to right that makes each pair of spaces one space.
std::string collapseSpacePairs(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        out += value[i];
        if (value[i] == ' ' && i + 1 < value.size() && value[i + 1] == ' ') ++i;
    }
    return out;
}

std::vector<std::string_view> splitLines(std::string_view value) {
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t feed = value.find('\n');
        lines.push_back(value.substr(0, feed));
        if (feed == std::string_view::npos) return lines;
        value.remove_prefix(feed + 1);
    }
}

bool startsDescription(std::string_view trimmed) {
    return std::any_of(std::begin(kDescriptionHeadings), std::end(kDescriptionHeadings), [&](std::string_view heading) {
        return trimmed == heading || text::startsWith(trimmed, std::string(heading) + " ");
    });
}

struct YearMonth {
    int year = 2026;
    int month = 1;
};

// The date's year and month in the current calendar; the defaults when the calendar cannot tell.
YearMonth yearAndMonth(Date date) {
    const double millis = date.unixSeconds() * 1000.0;
    if (!std::isfinite(millis)) return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    calendar.setLenient(false);
    calendar.setTime(millis, status);
    const int32_t year = calendar.get(UCAL_YEAR, status);
    const int32_t month = calendar.get(UCAL_MONTH, status);
    if (U_FAILURE(status)) return {};
    return {year, month + 1};
}

std::string formatted(const char* format, int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::filesystem::path PlanMarkdown::dailyFolderURL(Date date, const std::filesystem::path& root) {
    const YearMonth day = yearAndMonth(date);
    return root / "Daily" / formatted("%04d", day.year) / formatted("%02d", day.month);
}

std::string PlanMarkdown::dailyNoteRelativePath(Date date) {
    const YearMonth day = yearAndMonth(date);
    return "Daily/" + formatted("%04d", day.year) + "/" + formatted("%02d", day.month) + "/" +
           PlannerDocument::dateOnlyFormatter().format(date) + ".md";
}

std::vector<TodayPlanLineItem> PlanMarkdown::parseTodayPlanLines(std::string_view value) {
    std::vector<TodayPlanLineItem> items;
    int index = 0;
    for (const std::string_view line : splitLines(value)) {
        if (auto item = parsePlanLine(corvane::text::trimWhitespace(line), index)) items.push_back(std::move(*item));
        ++index;
    }
    return items;
}

std::optional<TodayPlanLineItem> PlanMarkdown::parsePlanLine(std::string_view line, int lineIndex) {
    const bool done = std::any_of(std::begin(kDoneItems), std::end(kDoneItems),
                                  [&](std::string_view prefix) { return text::startsWith(line, prefix); });
    if (!done && !text::startsWith(line, kOpenItem)) return std::nullopt;

    TodayPlanLineItem item;
    item.lineIndex = lineIndex;
    item.isCompleted = done;
    std::string working = text::sanitizeUtf8(line.substr(kOpenItem.size()));
    if (auto digits = kPriorityTag.takeFirst(working)) item.sortPriority = asciiInteger(*digits);
    if (auto due = kDueTag.takeFirst(working)) item.dueDate = parseDueDate(*due);
    kTagTag.takeAll(working);
    if (auto link = kPlanTag.takeAll(working)) item.linkedPlanPath = corvane::text::trimWhitespaceAndNewlines(*link);
    item.pimoActionID = kActionTag.takeAll(working);
    if (auto remind = kRemindTag.takeAll(working)) item.remindAt = parseRemindDate(*remind);
    item.title = corvane::text::trimWhitespace(collapseSpacePairs(working));
    return item;
}

std::optional<Date> PlanMarkdown::parseRemindDate(std::string_view value) {
    const std::string trimmed = corvane::text::trimWhitespaceAndNewlines(value);
    if (auto date = platform::InternetDateTimeFormatter::parse(trimmed, /*withFractionalSeconds=*/false)) return date;
    return remindFormatter().parse(trimmed);
}

std::string PlanMarkdown::descriptionSection(std::string_view body) {
    bool started = false;
    std::string collected;
    bool first = true;
    for (const std::string_view line : splitLines(body)) {
        const std::string trimmed = corvane::text::trimWhitespace(line);
        if (!started) {
            started = startsDescription(trimmed);
            continue;
        }
        if (text::startsWith(trimmed, "## ")) break;
        if (!first) collected += '\n';
        collected += line;
        first = false;
    }
    return corvane::text::trimWhitespaceAndNewlines(collected);
}

std::optional<std::string> PlanMarkdown::readPlanText(const std::filesystem::path& url, const BodyOverrides& overrides,
                                                      const corvane::ConfinedRoot* workspace) {
    if (const auto it = overrides.find(platform::standardizedPath(url).string()); it != overrides.end()) {
        return std::string(it->second);
    }
    if (!workspace) return std::nullopt;
    return workspace->readUtf8(url, kMaximumPlanFileBytes);
}

std::optional<std::filesystem::path> PlanMarkdown::resolvePlanLink(std::string_view link,
                                                                   const std::filesystem::path& holder,
                                                                   const std::optional<std::filesystem::path>& root) {
    return resolvePlanLink(link, holder, root, platform::fileExists);
}

std::optional<std::filesystem::path> PlanMarkdown::resolvePlanLink(
    std::string_view link, const std::filesystem::path& holder, const std::optional<std::filesystem::path>& root,
    const std::function<bool(const std::filesystem::path&)>& exists) {
    const std::string trimmed = corvane::text::trimWhitespaceAndNewlines(link);
    if (trimmed.empty() || !root) return std::nullopt;
    std::filesystem::path target;
    if (trimmed.front() == '/') {
        target = trimmed;
    } else {
        const std::filesystem::path besideHolder = platform::standardizedPath(holder.parent_path() / trimmed);
        const std::filesystem::path belowRoot = platform::standardizedPath(*root / trimmed);
        target = !exists(besideHolder) && exists(belowRoot) ? belowRoot : besideHolder;
    }
    if (!workspaceRelativePath(target, platform::standardizedPath(*root).string())) return std::nullopt;
    return target;
}

PlanMarkdown::Progress& PlanMarkdown::Progress::operator+=(const Progress& other) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    if (__builtin_add_overflow(done, other.done, &done)) done = largest;
    if (__builtin_add_overflow(total, other.total, &total)) total = largest;
    return *this;
}

PlanMarkdown::Progress PlanMarkdown::planProgress(const std::filesystem::path& url, const BodyOverrides& overrides,
                                                  const std::optional<std::filesystem::path>& root) {
    return PlanProgressWalk(overrides, root).progressOf(url);
}

PlanMarkdown::BodyOverrides PlanMarkdown::bodyOverrides(const DocumentList& documents) {
    BodyOverrides overrides;
    overrides.reserve(documents.size());
    for (const SharedDocument& document : documents) {
        overrides.insert_or_assign(platform::standardizedPath(document->id).string(), std::string_view(document->body));
    }
    return overrides;
}

}  // namespace pimo
