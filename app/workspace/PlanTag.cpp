#include "app/workspace/PlanTag.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "corvane/base/Text.h"

namespace pimo {

namespace {

bool isActionNameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::optional<PlanTag::Match> PlanTag::find(std::string_view text, std::size_t from) const {
    std::size_t searchedClose = 0;
    for (std::size_t begin = text.find(opener_, from); begin != std::string_view::npos;
         begin = text.find(opener_, begin + 1)) {
        const std::size_t valueBegin = begin + opener_.size();
        const auto close = valueEnd(text, valueBegin, searchedClose);
        if (close) return Match{begin, *close + 1, text.substr(valueBegin, *close - valueBegin)};
        // Without any ")" after this opener no later one can match either.
        if (value_ == Value::anyButClosingParenthesis && searchedClose == std::string_view::npos) break;
    }
    return std::nullopt;
}

std::optional<std::size_t> PlanTag::valueEnd(std::string_view text, std::size_t at, std::size_t& searchedClose) const {
    if (value_ == Value::anyButClosingParenthesis) {
        if (searchedClose != std::string_view::npos && searchedClose < at) searchedClose = text.find(')', at);
        if (searchedClose == std::string_view::npos || searchedClose == at) return std::nullopt;
        return searchedClose;
    }
    const std::size_t end = kindRunEnd(text, at);
    if (end == at || end >= text.size() || text[end] != ')') return std::nullopt;
    return end;
}

// The end of the run of digits or action-name characters that starts at `at`.
std::size_t PlanTag::kindRunEnd(std::string_view text, std::size_t at) const {
    if (value_ == Value::actionName) {
        while (at < text.size() && isActionNameCharacter(text[at])) ++at;
        return at;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto next = static_cast<std::int32_t>(at);
    while (next < length) {
        const std::int32_t start = next;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isdigit(c)) return static_cast<std::size_t>(start);
    }
    return text.size();
}

std::optional<std::string> PlanTag::takeFirst(std::string& working) const {
    const auto match = find(working);
    if (!match) return std::nullopt;
    std::string value(match->value);
    working.erase(match->begin, match->end - match->begin);
    working = corvane::text::trimWhitespace(working);
    return value;
}

std::optional<std::string> PlanTag::takeAll(std::string& working) const {
    auto match = find(working);
    if (!match) return std::nullopt;
    std::string value(match->value);
    std::string kept;
    std::size_t at = 0;
    for (; match; match = find(working, at)) {
        kept.append(working, at, match->begin - at);
        at = match->end;
    }
    kept.append(working, at);
    working = corvane::text::trimWhitespace(kept);
    return value;
}

}  // namespace pimo
