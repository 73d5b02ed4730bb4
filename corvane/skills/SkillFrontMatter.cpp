#include "corvane/skills/SkillFrontMatter.h"

#include <unicode/utf8.h>

#include <vector>

#include "corvane/runtime/Text.h"

namespace corvane {
namespace {

constexpr std::string_view kFence = "---";

bool isNewlineCharacter(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// One line per newline character; a final line without a break counts too.
std::vector<std::string_view> splitAtEveryNewline(std::string_view text) {
    std::vector<std::string_view> lines;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t lineStart = 0;
    for (int32_t i = 0; i < length;) {
        int32_t characterStart = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (!isNewlineCharacter(c)) continue;
        lines.push_back(text.substr(lineStart, characterStart - lineStart));
        lineStart = i;
    }
    lines.push_back(text.substr(lineStart));
    return lines;
}

bool isFence(std::string_view line) { return text::trimWhitespace(line) == kFence; }

std::string unquoted(std::string value) {
    if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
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
    auto lines = splitAtEveryNewline(text);
    if (!isFence(lines.front())) return keys;
    for (std::size_t i = 1; i < lines.size() && !isFence(lines[i]); ++i) readKey(lines[i], keys);
    return keys;
}

}  // namespace corvane
