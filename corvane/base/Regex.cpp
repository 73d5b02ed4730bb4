/*
 * Wraps an ICU RegexPattern behind UTF-8 strings. Each call converts the text to UTF-16, makes its
 * own RegexMatcher from the compiled pattern, and converts match positions and groups back to
 * UTF-8. Copies of a Regex share one const Impl, so concurrent calls share only the compiled
 * pattern.
 */
#include "corvane/base/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "corvane/base/IcuString.h"

namespace corvane {

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// Byte offset in the UTF-8 form of `s` of the UTF-16 offset `index`.
std::size_t utf8Offset(const icu::UnicodeString& s, int32_t index) {
    std::string prefix;
    // The UTF-16 prefix is converted and then measured, so each offset costs time linear in its
    // position.
    s.tempSubStringBetween(0, index).toUTF8String(prefix);
    return prefix.size();
}

Regex::Match matchAt(icu::RegexMatcher& m, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    Regex::Match match;
    match.begin = utf8Offset(text, m.start(status));
    match.end = utf8Offset(text, m.end(status));
    for (int32_t g = 0; g <= m.groupCount(); ++g) {
        // A group that took no part in the match reports start -1 and is kept as nullopt, so
        // groups stays indexed by group number.
        if (m.start(g, status) < 0) {
            match.groups.emplace_back(std::nullopt);
        } else {
            match.groups.emplace_back(icu_string::toUtf8(m.group(g, status)));
        }
    }
    return match;
}

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    auto impl = std::make_shared<Impl>();
    impl->pattern.reset(icu::RegexPattern::compile(icu_string::fromUtf8(pattern),
                                                   caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    // The parse error details are dropped; any failure yields nothing.
    if (U_FAILURE(status) || !impl->pattern) return std::nullopt;
    return Regex(std::move(impl));
}

bool Regex::search(std::string_view text) const { return firstMatch(text).has_value(); }

bool Regex::fullMatch(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    auto input = icu_string::fromUtf8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    // status is checked both before and after matches, so an ICU error counts as no match.
    return U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status);
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    auto input = icu_string::fromUtf8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return std::nullopt;
    return matchAt(*m, input);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    auto input = icu_string::fromUtf8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    // The loop stops at the first ICU error and returns the matches found up to then.
    std::vector<Match> result;
    while (U_SUCCESS(status) && m->find(status) && U_SUCCESS(status)) result.push_back(matchAt(*m, input));
    return result;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    auto input = icu_string::fromUtf8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    // On any ICU failure the text comes back unchanged, here and after replaceAll below.
    if (U_FAILURE(status)) return std::string(text);
    // ICU treats '$' and '\' in a replacement specially; escape them so it is taken literally.
    icu::UnicodeString literal = icu_string::fromUtf8(replacement);
    // Backslashes are doubled before '$' is escaped; the other order would double the backslash
    // just added before '$'. "a$1" becomes "a\$1", which ICU inserts as "a$1".
    literal.findAndReplace(u"\\", u"\\\\");
    literal.findAndReplace(u"$", u"\\$");
    auto out = m->replaceAll(literal, status);
    return U_SUCCESS(status) ? icu_string::toUtf8(out) : std::string(text);
}

}  // namespace corvane
