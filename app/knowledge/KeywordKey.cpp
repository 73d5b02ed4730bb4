/*
 * Builds a keyword key by walking the trimmed, lower-cased name one UTF-8 code point at a time,
 * copying only the bytes of the code points that keepsInKey accepts.
 */
#include "app/knowledge/KeywordKey.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "corvane/base/Text.h"

namespace pimo {

namespace {

bool keepsInKey(UChar32 c) {
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

std::string normalizeKeywordKey(std::string_view name) {
    const std::string lowered = corvane::text::lowercased(corvane::text::trimWhitespaceAndNewlines(name));
    std::string key;
    key.reserve(lowered.size());
    const auto length = static_cast<int32_t>(lowered.size());
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        UChar32 c = 0;
        U8_NEXT(lowered.data(), offset, length, c);
        // U8_NEXT gives a negative c for an ill-formed sequence, which is dropped; "C++ 语言" keys
        // to "c语言".
        if (c >= 0 && keepsInKey(c)) key.append(lowered, static_cast<std::size_t>(start), offset - start);
    }
    return key;
}

}  // namespace pimo
