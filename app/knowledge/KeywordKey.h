#pragma once

#include <string>
#include <string_view>

namespace pimo {

// The lookup key of a keyword name: trimmed, lower-cased (full Unicode, no locale), and reduced to
// its letters, marks and digits plus the CJK ideographs U+4E00...U+9FFF. Two names with the same
// key are the same keyword. Empty for a name of only punctuation, symbols or spaces.
std::string normalizeKeywordKey(std::string_view name);

}  // namespace pimo
