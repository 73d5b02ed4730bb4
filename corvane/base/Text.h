#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text helpers on UTF-8 strings. Every length and cut is counted in user-perceived characters
// (extended grapheme clusters), so a Chinese character or an emoji with modifiers counts once.
// Invalid UTF-8 never fails: each bad sequence counts as one U+FFFD character.
namespace corvane::text {

std::size_t characterCount(std::string_view utf8);
// The first / last `count` characters (the whole text when it is shorter).
std::string prefix(std::string_view utf8, std::size_t count);
std::string suffix(std::string_view utf8, std::size_t count);
// Everything after the first `count` characters.
std::string dropPrefix(std::string_view utf8, std::size_t count);

// Trims tab and the Unicode space separators (category Zs) at both ends.
std::string trimWhitespace(std::string_view utf8);
// Also trims LF, VT, FF, CR, U+0085, U+2028 and U+2029.
std::string trimWhitespaceAndNewlines(std::string_view utf8);

// Lower-cases A-Z only; enough for header names, hosts and model identifiers.
std::string asciiLowercased(std::string_view text);
// Full Unicode lower-casing (root locale).
std::string lowercased(std::string_view utf8);

bool isValidUtf8(std::string_view bytes);
// The byte position `at` (at most the text's size) moved back to the start of the UTF-8 character
// it falls inside, at most three bytes: a cut of the bytes there splits no character. Judged by the
// bytes before it, so a text that ends inside a character is cut before that character too.
std::size_t characterStart(std::string_view bytes, std::size_t at);
// Replaces every invalid sequence with U+FFFD; valid text comes back unchanged.
std::string sanitizeUtf8(std::string_view bytes);
// A name (of a file, say) as one line of valid UTF-8: each invalid sequence becomes U+FFFD; a line
// feed, carriage return or tab becomes \n, \r or \t, and any other control character, line or
// paragraph separator "\u" and its four hexadecimal digits. A list of such names, one per line,
// never splits one name over two lines.
std::string displayableName(std::string_view bytes);

// One line per newline character (LF, VT, FF, CR, U+0085, U+2028, U+2029), so a CR LF pair gives
// an empty line between; a final line without a break counts too. The views point into `text`.
std::vector<std::string_view> splitAtEveryNewline(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view part);
// Whether `text` with its ASCII letters lower-cased contains `loweredPart`, which holds no ASCII
// capital; the text is not copied. Bytes of other characters are compared as they are.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view loweredPart);

// The text in double quotes, with backslash, double quote, LF, CR and tab escaped the way debug
// descriptions show text payloads.
std::string debugQuoted(std::string_view text);

}  // namespace corvane::text
