#include "app/workspace/TextTrim.h"

#include <algorithm>

#include "corvane/runtime/Text.h"

namespace pimo::text_trim {

namespace {

bool isAscii(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// The ASCII members of a trim's set are the only ones an ASCII text can hold.
template <class IsTrimmed, class Fallback>
std::string trim(std::string_view value, IsTrimmed isTrimmed, Fallback fallback) {
    if (!isAscii(value)) return fallback(value);
    while (!value.empty() && isTrimmed(value.front())) value.remove_prefix(1);
    while (!value.empty() && isTrimmed(value.back())) value.remove_suffix(1);
    return std::string(value);
}

}  // namespace

std::string trimWhitespace(std::string_view utf8) {
    return trim(utf8, [](char c) { return c == ' ' || c == '\t'; },
                [](std::string_view value) { return corvane::text::trimWhitespace(value); });
}

std::string trimWhitespaceAndNewlines(std::string_view utf8) {
    return trim(utf8, [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); },
                [](std::string_view value) { return corvane::text::trimWhitespaceAndNewlines(value); });
}

}  // namespace pimo::text_trim
