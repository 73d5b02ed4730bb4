#pragma once

#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>

// The bridge between the library's UTF-8 text and ICU's UTF-16 strings, for the .cpp files that
// call ICU. Invalid UTF-8 becomes U+FFFD on the way in.
namespace corvane::icu_string {

inline icu::UnicodeString fromUtf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

inline std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace corvane::icu_string
