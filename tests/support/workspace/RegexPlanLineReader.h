/*
 * Parses one plan line with regular expressions. A checkbox prefix is required, then tags are
 * removed from a working copy in a fixed order: priority, due, tag, plan, action, remind. Whatever
 * remains becomes the title, with paired spaces collapsed. `takeFirst` removes only the first
 * match, while `takeAll` removes every match but returns the first one's group. For example, "-
 * [x] Ship @priority(2) @tag(qa)" gives a completed item with priority 2 and title "Ship".
 */
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/workspace/PlanMarkdown.h"
#include "app/workspace/PlannerDocument.h"
#include "app/workspace/TodayPlanLineItem.h"
#include "corvane/base/Regex.h"
#include "corvane/base/Text.h"
#include "platform/DateFormatter.h"
#include "platform/InternetDateTimeFormatter.h"

namespace pimo::testing {

// The plan-line grammar written the plain way, with the six tag patterns as regular expressions
// (quadratic on a line of many unclosed tags). The reference that the linear reader of
// PlanMarkdown must agree with, in the tests and the fuzz target; short lines only.
class RegexPlanLineReader {
public:
    std::optional<TodayPlanLineItem> parse(std::string_view line, int lineIndex) const {
        // The prefix is exactly six bytes, hence `substr(6)`. An indented or malformed checkbox
        // yields no item.
        const bool open = corvane::text::startsWith(line, "- [ ] ");
        const bool done = corvane::text::startsWith(line, "- [x] ") || corvane::text::startsWith(line, "- [X] ");
        if (!open && !done) return std::nullopt;
        TodayPlanLineItem item;
        item.lineIndex = lineIndex;
        item.isCompleted = done;
        std::string working = corvane::text::sanitizeUtf8(line.substr(6));
        // Only the first priority is removed, and any later one stays in the title.
        if (auto digits = takeFirst(priority_, working)) item.sortPriority = asciiInteger(*digits);
        // A full internet date-time is tried first, then a date alone.
        if (auto due = takeFirst(due_, working)) item.dueDate = dueDate(*due);
        // Tags are removed but not kept.
        takeAll(tag_, working);
        // Every plan link is removed, and the first one is kept, trimmed.
        if (auto link = takeAll(plan_, working)) item.linkedPlanPath = corvane::text::trimWhitespaceAndNewlines(*link);
        item.pimoActionID = takeAll(action_, working);
        if (auto remind = takeAll(remind_, working)) item.remindAt = PlanMarkdown::parseRemindDate(*remind);
        item.title = corvane::text::trimWhitespace(collapseSpacePairs(working));
        return item;
    }

private:
    static std::optional<std::string> takeFirst(const corvane::Regex& pattern, std::string& working) {
        auto match = pattern.firstMatch(working);
        if (!match) return std::nullopt;
        working.erase(match->begin, match->end - match->begin);
        working = corvane::text::trimWhitespace(working);
        // With "@due(a)b)", the group is "a" and "b)" stays in the text.
        return match->groups[1].value_or("");
    }

    static std::optional<std::string> takeAll(const corvane::Regex& pattern, std::string& working) {
        auto match = pattern.firstMatch(working);
        if (!match) return std::nullopt;
        working = corvane::text::trimWhitespace(pattern.replaceAll(working, ""));
        return match->groups[1].value_or("");
    }

    // Overflow or leftover characters give no value instead of a wrong number.
    static std::optional<std::int64_t> asciiInteger(std::string_view digits) {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    }

    static std::optional<corvane::Date> dueDate(std::string_view value) {
        if (auto date = platform::InternetDateTimeFormatter::parse(value, false)) return date;
        return PlannerDocument::dateOnlyFormatter().parse(value);
    }

    // Only the second space of each pair is dropped. "a @tag(x) b" becomes "a  b" and then "a b",
    // while a run of three spaces becomes two.
    static std::string collapseSpacePairs(std::string_view value) {
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            out += value[i];
            if (value[i] == ' ' && i + 1 < value.size() && value[i + 1] == ' ') ++i;
        }
        return out;
    }

    corvane::Regex priority_ = corvane::Regex::compile(R"(@priority\((\d+)\))").value();
    corvane::Regex due_ = corvane::Regex::compile(R"(@due\(([^)]+)\))").value();
    corvane::Regex tag_ = corvane::Regex::compile(R"(@tag\(([^)]+)\))").value();
    corvane::Regex plan_ = corvane::Regex::compile(R"(@plan\(([^)]+)\))").value();
    // Action ids are limited to lowercase letters, digits and underscores, so other ids remain in
    // the title.
    corvane::Regex action_ = corvane::Regex::compile(R"(@pimo\(action:([a-z0-9_]+)\))").value();
    corvane::Regex remind_ = corvane::Regex::compile(R"(@remind\(([^)]+)\))").value();
};

}  // namespace pimo::testing
