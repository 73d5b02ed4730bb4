#include "corvane/skills/SkillFrontMatter.h"

#include <vector>

#include "corvane/base/Text.h"

namespace corvane {
namespace {

constexpr std::string_view kFence = "---";

bool isFence(std::string_view line) { return text::trimWhitespace(line) == kFence; }

std::string unquoted(std::string value) {
    if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

void readKey(std::string_view rawLine, SkillFrontMatter& keys) {
    auto line = text::trimWhitespace(rawLine);
    if (line.empty() || line.front() == '#') return;
    auto colon = line.find(':');
    if (colon == std::string::npos) return;
    auto key = text::trimWhitespace(std::string_view(line).substr(0, colon));
    auto value = unquoted(text::trimWhitespace(std::string_view(line).substr(colon + 1)));
    if (value.empty()) return;
    if (key == "name") keys.name = std::move(value);
    if (key == "description") keys.description = std::move(value);
}

}  // namespace

SkillFrontMatter SkillFrontMatter::parse(std::string_view text) {
    SkillFrontMatter keys;
    auto lines = text::splitAtEveryNewline(text);
    if (!isFence(lines.front())) return keys;
    for (std::size_t i = 1; i < lines.size() && !isFence(lines[i]); ++i) readKey(lines[i], keys);
    return keys;
}

}  // namespace corvane
