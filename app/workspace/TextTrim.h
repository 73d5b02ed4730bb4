#pragma once

#include <string>
#include <string_view>

// The trims of corvane::text for the hot paths of the workspace readers, which trim every line of
// every document: plain ASCII text, nearly all of it, is trimmed in place without the Unicode
// conversion; anything else goes to corvane::text, so the results are always the same.
namespace pimo::text_trim {

// corvane::text::trimWhitespace: tab and the space separators.
std::string trimWhitespace(std::string_view utf8);
// corvane::text::trimWhitespaceAndNewlines: also line feeds, carriage returns and the like.
std::string trimWhitespaceAndNewlines(std::string_view utf8);

}  // namespace pimo::text_trim
