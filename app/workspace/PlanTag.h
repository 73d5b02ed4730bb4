#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pimo {

// One kind of @ tag of a plan line, "@name(value)", found the way the pattern "@name\((value)\)"
// finds it: the leftmost occurrence whose value is one or more characters of the tag's kind and
// is followed by ")". Searches take time linear in the text, also on a line of thousands of
// unclosed tags, where trying the pattern at every start would be quadratic.
class PlanTag {
public:
    enum class Value {
        anyButClosingParenthesis,  // [^)]+
        decimalDigits,             // \d+, Unicode decimal digits
        actionName,                // [a-z0-9_]+
    };

    struct Match {
        std::size_t begin = 0;  // the "@"
        std::size_t end = 0;    // after the ")"
        std::string_view value;
    };

    // `opener` is everything before the value, "@name(" (or "@pimo(action:").
    constexpr PlanTag(std::string_view opener, Value value) : opener_(opener), value_(value) {}

    // The first match that begins at or after `from`.
    std::optional<Match> find(std::string_view text, std::size_t from = 0) const;

    // Takes the first match out of `working`, then trims it of spaces and tabs; gives the match's
    // value, or nothing when there is none.
    std::optional<std::string> takeFirst(std::string& working) const;
    // Takes every match out of `working` in one pass from left to right (text that becomes a tag
    // only once a match is gone stays), then trims it of spaces and tabs; gives the first match's
    // value, or nothing when there is none.
    std::optional<std::string> takeAll(std::string& working) const;

private:
    // Where a value that starts at `at` ends: at its ")" for a value of at least one character;
    // nothing when there is no such value there. `searchedClose` carries the position of the
    // first ")" found so far from one call to the next, so the text is scanned once.
    std::optional<std::size_t> valueEnd(std::string_view text, std::size_t at, std::size_t& searchedClose) const;
    std::size_t kindRunEnd(std::string_view text, std::size_t at) const;

    std::string_view opener_;
    Value value_;
};

}  // namespace pimo
