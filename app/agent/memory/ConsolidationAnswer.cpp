/*
 * Pulls memory bullets and profile proposals out of the model's consolidation answer.
 * forEachSectionLine walks the answer line by line and hands each trimmed line under a matching
 * heading to a callback. parseCandidate turns one "- field:value | reason:..." line into a
 * ProfilePendingProposal using splitOnce.
 */
#include "app/agent/memory/ConsolidationAnswer.h"

#include <functional>
#include <optional>

#include "corvane/base/Text.h"

namespace pimo::ConsolidationAnswer {
namespace {

using corvane::text::startsWith;
using corvane::text::trimWhitespace;

// Calls `take` with every trimmed line of the section whose heading's lowercased form begins with
// `heading`, up to the next "## " heading.
void forEachSectionLine(std::string_view answer, std::string_view heading,
                        const std::function<void(const std::string&)>& take) {
    bool inSection = false;
    for (std::string_view rawLine : corvane::text::splitAtEveryNewline(answer)) {
        const std::string line = trimWhitespace(rawLine);
        // The heading is matched as a prefix of the lowercased line, so "## Memory notes" also
        // opens the memory section. A later matching heading reopens the section instead of ending
        // it.
        if (startsWith(corvane::text::lowercased(line), heading)) {
            inSection = true;
        } else if (startsWith(line, "## ")) {
            // A "## " line seen before the section opens is ignored. The first one after it ends
            // the walk.
            if (inSection) return;
        } else if (inSection) {
            take(line);
        }
    }
}

// Splits at the first `separator` into at most two parts, leaving out empty parts.
std::vector<std::string_view> splitOnce(std::string_view text, char separator) {
    // "a|b" gives [a, b], "|b" gives [b], "a|" gives [a], and text without the separator gives one
    // part.
    std::vector<std::string_view> parts;
    const auto at = text.find(separator);
    const std::string_view first = text.substr(0, at);
    if (!first.empty()) parts.push_back(first);
    if (at != std::string_view::npos && at + 1 < text.size()) parts.push_back(text.substr(at + 1));
    return parts;
}

std::optional<ProfilePendingProposal> parseCandidate(std::string_view line) {
    // The two characters dropped are the "- " the caller already checked for.
    const std::string rest = corvane::text::dropPrefix(line, 2);
    const auto parts = splitOnce(rest, '|');
    if (parts.empty()) return std::nullopt;
    const std::string fieldAndValue = trimWhitespace(parts[0]);
    // Only the first colon splits, so "goal:a:b" has field "goal" and value "a:b". A line with no
    // colon, or an empty field or value, gives fewer than two pieces and is skipped.
    const auto pieces = splitOnce(fieldAndValue, ':');
    if (pieces.size() != 2) return std::nullopt;
    ProfilePendingProposal proposal{trimWhitespace(pieces[0]), trimWhitespace(pieces[1]), ""};
    if (parts.size() == 2) {
        // The part reads "reason:…"; whatever its first seven characters are, they go.
        proposal.reason = trimWhitespace(corvane::text::dropPrefix(trimWhitespace(parts[1]), 7));
    }
    return proposal;
}

}  // namespace

std::vector<std::string> parseMemoryBullets(std::string_view answer) {
    std::vector<std::string> bullets;
    forEachSectionLine(answer, "## memory", [&](const std::string& line) {
        if (startsWith(line, "- ")) bullets.push_back(line);
    });
    // The fallback runs only when the memory section is missing or holds no "- " lines. It then
    // takes every "- [" line in the whole answer, headings ignored.
    if (!bullets.empty()) return bullets;
    for (std::string_view rawLine : corvane::text::splitAtEveryNewline(answer)) {
        std::string line = trimWhitespace(rawLine);
        if (startsWith(line, "- [")) bullets.push_back(std::move(line));
    }
    return bullets;
}

std::vector<ProfilePendingProposal> parseProfileCandidates(std::string_view answer) {
    std::vector<ProfilePendingProposal> proposals;
    forEachSectionLine(answer, "## profile_candidates", [&](const std::string& line) {
        if (!startsWith(line, "- ")) return;
        if (auto proposal = parseCandidate(line)) proposals.push_back(std::move(*proposal));
    });
    return proposals;
}

}  // namespace pimo::ConsolidationAnswer
