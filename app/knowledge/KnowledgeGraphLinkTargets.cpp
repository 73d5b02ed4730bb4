#include "app/knowledge/KnowledgeGraphLinkTargets.h"

#include <array>
#include <optional>
#include <unordered_set>

#include "corvane/base/Regex.h"
#include "corvane/base/Text.h"

namespace pimo::knowledge_graph_links {

namespace {

struct LinkPattern {
    std::optional<corvane::Regex> regex;
    bool dropsExternalTargets;
};

// Compiled once; a pattern that does not compile contributes nothing.
const std::array<LinkPattern, 3>& linkPatterns() {
    static const std::array<LinkPattern, 3> patterns{{
        {corvane::Regex::compile(R"(\[\[([^|\]#]+)(?:#[^|\]]+)?(?:\|[^\]]+)?\]\])"), false},
        {corvane::Regex::compile(R"(@plan\(([^)]+)\))"), false},
        {corvane::Regex::compile(R"(\[[^\]]*\]\(([^)]+)\))"), true},
    }};
    return patterns;
}

}  // namespace

std::vector<std::string> extractLinkTargets(std::string_view markdown) {
    std::vector<std::string> targets;
    std::unordered_set<std::string> seen;
    for (const auto& pattern : linkPatterns()) {
        if (!pattern.regex) continue;
        for (const auto& match : pattern.regex->allMatches(markdown)) {
            if (match.groups.size() < 2 || !match.groups[1]) continue;
            std::string target = corvane::text::trimWhitespaceAndNewlines(*match.groups[1]);
            if (target.empty() || (pattern.dropsExternalTargets && isExternalLinkTarget(target))) continue;
            if (seen.insert(corvane::text::lowercased(target)).second) targets.push_back(std::move(target));
        }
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
