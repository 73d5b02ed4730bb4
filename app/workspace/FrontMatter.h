#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pimo {

// A front-matter value: a text, or a list of texts written in square brackets.
using FrontMatterValue = std::variant<std::string, std::vector<std::string>>;
using FrontMatterFields = std::map<std::string, FrontMatterValue, std::less<>>;

// The leading block of a Markdown document: key and value lines between two "---" lines.
//
// This is a line reader, not YAML, and every reader of workspace documents relies on its exact
// grammar: lines are split at "\n" only (so a CRLF file has no block), the fences are compared after
// trimming spaces and tabs, a missing closing fence means no block at all, the first ":" of a line
// splits key from value, "[a, b]" is a list, one pair of surrounding quotes is removed, and block
// scalars ("|", ">") read as the empty text with their lines read as fields of their own.
struct FrontMatter {
    FrontMatterFields fields;
    // The text after the line feed of the closing fence; the whole text when there is no block.
    std::string body;
};

FrontMatter parseFrontMatter(std::string_view text);
// parseFrontMatter with the body left in `text`, not copied.
struct FrontMatterParts {
    FrontMatterFields fields;
    std::string_view body;
};
FrontMatterParts splitFrontMatter(std::string_view text);
// The fields of parseFrontMatter alone, for readers that never look at the body (which is not copied).
FrontMatterFields parseFrontMatterFieldsOf(std::string_view text);
// The fields of the lines between the fences. A later line with the same key replaces the value.
FrontMatterFields parseFrontMatterFields(const std::vector<std::string_view>& lines);

// The parts of `text` between its commas, empty parts included.
std::vector<std::string_view> splitAtCommas(std::string_view text);
// The items of a list written between square brackets (`inner` is the text between them): split at
// commas, each trimmed and stripped of surrounding quote characters; empty items are dropped.
std::vector<std::string> parseFrontMatterListItems(std::string_view inner);

// The value of `key` when it is a text; nothing when absent or a list.
const std::string* frontMatterText(const FrontMatterFields& fields, std::string_view key);

}  // namespace pimo
