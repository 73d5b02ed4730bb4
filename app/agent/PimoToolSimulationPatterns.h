#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

// The texts by which an answer gives itself away as a narrated tool call instead of a real one: a
// "[Tool]" tag, "已写入: …", an echoed tool result, a made-up front matter, a ReAct "Action:" line, and
// so on. Shared by the final-answer check and the history filter of the planner's runs.
namespace pimo::PimoToolSimulationPatterns {

struct Hit {
    std::string pattern;                  // the named pattern, or "weak_intent_" and a tool name
    std::optional<std::string> toolName;  // only for a weak-intent hit
    std::string matchedText;
    bool operator==(const Hit&) const = default;
};

// The first of the eight named patterns, in their fixed order, that matches the text.
std::optional<Hit> firstNamedHit(std::string_view answer);

// The first named hit; failing that, an announcement such as "Let me … <tool>" of one of `toolNames`
// (case-sensitive). An empty answer has no hit.
std::optional<Hit> firstHit(std::string_view answer, const std::set<std::string>& toolNames);

}  // namespace pimo::PimoToolSimulationPatterns
