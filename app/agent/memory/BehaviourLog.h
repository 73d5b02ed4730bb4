#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/Clock.h"

// Cutting workspace documents down to what a prompt should carry: the recent lines of the user's
// behaviour log (.planner/agent/log.md, written by the companion app, newest entries on top), and
// documents capped in their body while their front matter stays whole. Lengths count
// user-perceived characters; lines are split at line feeds only.
namespace pimo::BehaviourLog {

inline constexpr std::size_t kMaxExcerptLines = 80;
inline constexpr std::string_view kTruncationNote = "\n\n> …(truncated)";

// The days ("yyyy-MM-dd", local calendar and time zone) of today and the count − 1 days before it,
// today first.
std::vector<std::string> lastDays(std::size_t count, const corvane::Clock& clock);

// The log's entries of the last `days` days, in file order: lines that begin with "- " and mention
// one of those days anywhere, at most the first 80, joined with line feeds.
std::string behaviourLogExcerpt(std::string_view log, std::size_t days, const corvane::Clock& clock);

struct FrontMatterSplit {
    // The lines from an opening "---" first line through the next "---" line; nothing without both.
    std::optional<std::string> frontMatter;
    // The lines after it (the whole text without a front matter).
    std::string body;
};
FrontMatterSplit splitFrontMatter(std::string_view text);

// The text unchanged when its body has at most `limit` characters; else the front matter, a line
// feed, the body's first `limit` characters and the truncation note.
std::string cappedKeepingFrontMatter(std::string_view text, std::size_t limit);

}  // namespace pimo::BehaviourLog
