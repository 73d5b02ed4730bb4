#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// An ICU regular expression, compiled once and shared safely between threads. ICU syntax gives
// inline flags such as (?i) and Unicode-aware \d, \s and \w, which std::regex lacks.
class Regex {
public:
    struct Match {
        std::size_t begin = 0;  // byte offsets into the searched text (bad UTF-8 read as U+FFFD)
        std::size_t end = 0;
        std::vector<std::optional<std::string>> groups;  // groups[0] is the whole match
    };

    // Nothing when the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, bool caseInsensitive = false);

    bool search(std::string_view text) const;
    bool fullMatch(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    std::vector<Match> allMatches(std::string_view text) const;
    // Replaces every match by `replacement`, taken literally (no group references).
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

private:
    struct Impl;
    explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace corvane
