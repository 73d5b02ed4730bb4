/*
 * Builds a document's concept payload from parsed front-matter fields. The summary and the single
 * domain are trimmed texts that are dropped when blank. Concepts come from a list value or from a
 * text. fromFrontMatter combines the three and gives nothing when neither concepts nor domains
 * remain.
 */
#include "app/knowledge/LLMDocumentConceptPayload.h"

#include <string_view>
#include <variant>

#include "corvane/base/Text.h"

namespace pimo {

namespace {

std::string trimmed(std::string_view text) { return corvane::text::trimWhitespaceAndNewlines(text); }

// A text "[a, b]" is split on its inner part by parseFrontMatterListItems, so "[]" gives no
// concepts. Any other text is one concept, trimmed: "  graph " gives {"graph"}, and a blank text
// gives none.
std::vector<std::string> conceptsOf(const FrontMatterFields& fields) {
    const auto found = fields.find("kg_concepts");
    if (found == fields.end()) return {};
    // A list is returned with its items unchanged.
    if (const auto* list = std::get_if<std::vector<std::string>>(&found->second)) return *list;
    const auto& text = std::get<std::string>(found->second);
    // A list the front-matter reader kept as one text (it was quoted) is read the same way.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        return parseFrontMatterListItems(std::string_view(text).substr(1, text.size() - 2));
    }
    std::string single = trimmed(text);
    if (single.empty()) return {};
    return {std::move(single)};
}

std::optional<std::string> trimmedText(const FrontMatterFields& fields, std::string_view key) {
    const std::string* text = frontMatterText(fields, key);
    if (!text) return std::nullopt;
    std::string value = trimmed(*text);
    if (value.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<LLMDocumentConceptPayload> LLMDocumentConceptPayload::fromFrontMatter(const FrontMatterFields& fields) {
    LLMDocumentConceptPayload payload;
    payload.summary = trimmedText(fields, "kg_summary");
    payload.concepts = conceptsOf(fields);
    if (auto domain = trimmedText(fields, "kg_domain")) payload.domains.push_back(std::move(*domain));
    // A summary alone never makes a payload.
    if (payload.concepts.empty() && payload.domains.empty()) return std::nullopt;
    return payload;
}

}  // namespace pimo
