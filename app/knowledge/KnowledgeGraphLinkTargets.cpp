#include "app/knowledge/KnowledgeGraphLinkTargets.h"

#include <optional>
#include <unordered_set>

#include "corvane/base/Text.h"

namespace pimo::knowledge_graph_links {

namespace {

// One link found at a place in the text: its target as written, and where the link ends.
struct FoundLink {
    std::string_view target;
    std::size_t end = 0;
};

// The end of the run of bytes from `from` that are none of `stops`. Every delimiter is ASCII, and
// in UTF-8 an ASCII byte is never part of another character, so bytes can be scanned directly.
std::size_t runEnd(std::string_view text, std::size_t from, std::string_view stops) {
    const auto end = text.find_first_of(stops, from);
    return end == std::string_view::npos ? text.size() : end;
}

bool hasAt(std::string_view text, std::size_t at, char c) { return at < text.size() && text[at] == c; }

// "[[target#anchor|alias]]" starting at `at`: a target of at least one character other than "|",
// "]" and "#"; then an anchor ("#" and at least one character other than "|" and "]") and an
// alias ("|" and at least one character other than "]"), each optional.
std::optional<FoundLink> wikiLinkAt(std::string_view text, std::size_t at) {
    if (!hasAt(text, at, '[') || !hasAt(text, at + 1, '[')) return std::nullopt;
    const std::size_t begin = at + 2;
    std::size_t next = runEnd(text, begin, "|]#");
    if (next == begin) return std::nullopt;
    const std::string_view target = text.substr(begin, next - begin);
    if (hasAt(text, next, '#')) {
        const std::size_t anchorEnd = runEnd(text, next + 1, "|]");
        if (anchorEnd == next + 1) return std::nullopt;
        next = anchorEnd;
    }
    if (hasAt(text, next, '|')) {
        const std::size_t aliasEnd = runEnd(text, next + 1, "]");
        if (aliasEnd == next + 1) return std::nullopt;
        next = aliasEnd;
    }
    if (!hasAt(text, next, ']') || !hasAt(text, next + 1, ']')) return std::nullopt;
    return FoundLink{target, next + 2};
}

// "@plan(target)" starting at `at`, the target at least one character other than ")".
std::optional<FoundLink> planTagAt(std::string_view text, std::size_t at) {
    constexpr std::string_view kOpening = "@plan(";
    if (text.compare(at, kOpening.size(), kOpening) != 0) return std::nullopt;
    const std::size_t begin = at + kOpening.size();
    const std::size_t end = runEnd(text, begin, ")");
    if (end == begin || end == text.size()) return std::nullopt;
    return FoundLink{text.substr(begin, end - begin), end + 1};
}

// "[text](target)" starting at `at`: any text without "]", then a target of at least one
// character other than ")".
std::optional<FoundLink> markdownLinkAt(std::string_view text, std::size_t at) {
    if (!hasAt(text, at, '[')) return std::nullopt;
    const std::size_t close = runEnd(text, at + 1, "]");
    if (!hasAt(text, close + 1, '(')) return std::nullopt;
    const std::size_t begin = close + 2;
    const std::size_t end = runEnd(text, begin, ")");
    if (end == begin || end == text.size()) return std::nullopt;
    return FoundLink{text.substr(begin, end - begin), end + 1};
}

struct LinkForm {
    char first;  // the character every link of the form starts with
    std::optional<FoundLink> (*at)(std::string_view, std::size_t);
    bool dropsExternalTargets;
};

constexpr LinkForm kLinkForms[] = {
    {'[', wikiLinkAt, false},
    {'@', planTagAt, false},
    {'[', markdownLinkAt, true},
};

// Every link of the form, leftmost first; the search goes on after the end of each link found.
template <typename Visit>
void forEachLink(std::string_view text, const LinkForm& form, Visit&& visit) {
    for (std::size_t at = text.find(form.first); at != std::string_view::npos; at = text.find(form.first, at)) {
        if (const auto link = form.at(text, at)) {
            visit(link->target);
            at = link->end;
        } else {
            ++at;
        }
    }
}

}  // namespace

std::vector<std::string> extractLinkTargets(std::string_view markdown) {
    std::vector<std::string> targets;
    std::unordered_set<std::string> seen;
    for (const auto& form : kLinkForms) {
        forEachLink(markdown, form, [&](std::string_view found) {
            // Invalid sequences read as U+FFFD, as everywhere text is taken from a document.
            std::string target = corvane::text::trimWhitespaceAndNewlines(corvane::text::sanitizeUtf8(found));
            if (target.empty() || (form.dropsExternalTargets && isExternalLinkTarget(target))) return;
            if (seen.insert(corvane::text::lowercased(target)).second) targets.push_back(std::move(target));
        });
    }
    return targets;
}

bool isExternalLinkTarget(std::string_view target) {
    const std::string lowered = corvane::text::lowercased(target);
    for (const std::string_view prefix : {"http://", "https://", "mailto:", "tel:", "data:", "#"}) {
        if (corvane::text::startsWith(lowered, prefix)) return true;
    }
    return corvane::text::contains(lowered, "://");
}

std::vector<std::string> linkCandidates(const std::string& target) {
    if (corvane::text::endsWith(corvane::text::lowercased(target), ".md")) return {target};
    return {target, target + ".md"};
}

}  // namespace pimo::knowledge_graph_links
