/*
 * Parses the front-matter block that may open a Markdown text: a line that is "---" alone
 * (whitespace aside), the lines up to the next such line, then the body. Each "key: value" line
 * becomes a text or, when bracketed, a list. A text without a closed block has no fields and is
 * all body.
 */
#include "app/workspace/FrontMatter.h"

#include <optional>

#include "corvane/base/Text.h"

namespace pimo {

namespace text = corvane::text;

namespace {

constexpr std::string_view kFence = "---";

// Keeps empty parts: "a,,b" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Most lines hold no "---" at all and need no trimming to tell.
bool isFence(std::string_view line) {
    return line.find(kFence) != std::string_view::npos && corvane::text::trimWhitespace(line) == kFence;
}

// Each end is stripped on its own, so mismatched quotes go too: "a' gives a.
std::string_view stripQuoteCharacters(std::string_view part) {
    const auto isQuote = [](char c) { return c == '"' || c == '\''; };
    while (!part.empty() && isQuote(part.front())) part.remove_prefix(1);
    while (!part.empty() && isQuote(part.back())) part.remove_suffix(1);
    return part;
}

FrontMatterValue parseValue(const std::string& value) {
    if (text::startsWith(value, "[") && text::endsWith(value, "]")) {
        // "[a, 'b']" passes "a, 'b'" in and yields the list a, b.
        return parseFrontMatterListItems(std::string_view(value).substr(1, value.size() - 2));
    }
    // The indented lines after a block marker are not joined to this key.
    if (value.empty() || value == "|" || value == ">") return std::string();
    const bool quoted = (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    // A lone quote character counts as quoted by itself and gives an empty text.
    if (quoted) return value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    return value;
}

// The lines between the fences and where the body starts (npos when the closing fence ends the
// text); nothing when the text has no block.
struct FrontMatterBlock {
    std::vector<std::string_view> lines;
    std::size_t bodyStart = std::string_view::npos;
};

std::optional<FrontMatterBlock> leadingFrontMatterBlock(std::string_view text) {
    const std::size_t openingEnd = text.find('\n');
    // The opening fence needs a newline after it; a text that is only "---" has no block.
    if (!isFence(text.substr(0, openingEnd)) || openingEnd == std::string_view::npos) return std::nullopt;
    // Only the lines up to the closing fence are split; the body is left alone.
    FrontMatterBlock block;
    for (std::size_t start = openingEnd + 1;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        // A fence on the last line without a newline still closes the block, leaving bodyStart at
        // npos.
        if (isFence(line)) {
            if (end != std::string_view::npos) block.bodyStart = end + 1;
            return block;
        }
        // Without a closing fence there is no block, so the whole text stays body.
        if (end == std::string_view::npos) return std::nullopt;
        block.lines.push_back(line);
        start = end + 1;
    }
}

}  // namespace

FrontMatterFields parseFrontMatterFields(const std::vector<std::string_view>& lines) {
    FrontMatterFields fields;
    for (const std::string_view line : lines) {
        const std::size_t colon = line.find(':');
        // Only the first colon splits, so "time: 10:30" gives time and 10:30; a repeated key keeps
        // its last value.
        if (colon == std::string_view::npos) continue;
        const std::string key = corvane::text::trimWhitespace(line.substr(0, colon));
        fields.insert_or_assign(key, parseValue(corvane::text::trimWhitespace(line.substr(colon + 1))));
    }
    return fields;
}

FrontMatter parseFrontMatter(std::string_view text) {
    FrontMatterParts parts = splitFrontMatter(text);
    return {std::move(parts.fields), std::string(parts.body)};
}

FrontMatterParts splitFrontMatter(std::string_view text) {
    const auto block = leadingFrontMatterBlock(text);
    if (!block) return {{}, text};
    FrontMatterParts parts;
    parts.fields = parseFrontMatterFields(block->lines);
    if (block->bodyStart != std::string_view::npos) parts.body = text.substr(block->bodyStart);
    return parts;
}

FrontMatterFields parseFrontMatterFieldsOf(std::string_view text) {
    const auto block = leadingFrontMatterBlock(text);
    return block ? parseFrontMatterFields(block->lines) : FrontMatterFields{};
}

std::vector<std::string_view> splitAtCommas(std::string_view text) { return split(text, ','); }

std::vector<std::string> parseFrontMatterListItems(std::string_view inner) {
    std::vector<std::string> items;
    for (const std::string_view part : splitAtCommas(inner)) {
        // Quotes are stripped after trimming, so " 'x' " gives x; empty parts are dropped, so "[]"
        // gives no items.
        const std::string trimmed = corvane::text::trimWhitespaceAndNewlines(part);
        const std::string_view item = stripQuoteCharacters(trimmed);
        if (!item.empty()) items.emplace_back(item);
    }
    return items;
}

// Null both when the key is missing and when its value is a list.
const std::string* frontMatterText(const FrontMatterFields& fields, std::string_view key) {
    const auto it = fields.find(key);
    if (it == fields.end()) return nullptr;
    return std::get_if<std::string>(&it->second);
}

}  // namespace pimo
