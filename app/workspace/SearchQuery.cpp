#include "app/workspace/SearchQuery.h"

#include <algorithm>
#include <cstring>

#include "corvane/base/Text.h"

namespace pimo {

SearchQuery::SearchQuery(std::string lowered)
    : lowered_(std::move(lowered)),
      hasAsciiLetters_(std::any_of(lowered_.begin(), lowered_.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {}

bool SearchQuery::isIn(std::string_view text) const {
    return lowered_.empty() || ::memmem(text.data(), text.size(), lowered_.data(), lowered_.size()) != nullptr;
}

bool SearchQuery::isInIgnoringAsciiCase(std::string_view text) const {
    return hasAsciiLetters_ ? corvane::text::containsIgnoringAsciiCase(text, lowered_) : isIn(text);
}

}  // namespace pimo
