#include "corvane/skills/TextComparison.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "corvane/base/IcuString.h"

namespace corvane::text_comparison {
namespace {

// The text in the normal form of the given normaliser; unchanged when ICU cannot normalise it.
icu::UnicodeString normalized(const icu::Normalizer2* (*normalizer)(UErrorCode&), const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* instance = normalizer(status);
    if (U_FAILURE(status)) return text;
    auto result = instance->normalize(text, status);
    return U_FAILURE(status) ? text : result;
}

// The NFC form as UTF-8, whose byte order is the code-point order.
std::string composed(std::string_view utf8) {
    std::string out;
    return normalized(icu::Normalizer2::getNFCInstance, icu_string::fromUtf8(utf8)).toUTF8String(out);
}

// Decomposed, without combining marks, case-folded: the form in which case and diacritics no
// longer count.
icu::UnicodeString folded(std::string_view utf8) {
    auto decomposed = normalized(icu::Normalizer2::getNFDInstance, icu_string::fromUtf8(utf8));
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    }
    return stripped.foldCase();
}

}  // namespace

bool canonicalLess(std::string_view a, std::string_view b) { return composed(a) < composed(b); }

std::vector<std::string> sortedCanonically(std::vector<std::string> texts) {
    std::stable_sort(texts.begin(), texts.end(),
                     [](const std::string& a, const std::string& b) { return canonicalLess(a, b); });
    return texts;
}

bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view part) {
    return folded(text).indexOf(folded(part)) >= 0;
}

}  // namespace corvane::text_comparison
