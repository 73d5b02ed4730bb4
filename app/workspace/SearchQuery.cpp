#include "app/workspace/SearchQuery.h"

#include <cstring>

#include <algorithm>

#include "corvane/base/Text.h"

namespace pimo {

namespace {

bool isAsciiLowercaseLetter(char c) { return c >= 'a' && c <= 'z'; }

unsigned char folded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte | 0x20) : byte;
}

// The hash of the pair of bytes that ends at `end`, both folded.
std::size_t pairHash(const char* end) {
    return (static_cast<std::size_t>(folded(end[0])) - (static_cast<std::size_t>(folded(end[-1])) << 3)) & 0xFF;
}

bool equalFolded(const char* text, std::string_view lowered) {
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        if (folded(text[i]) != static_cast<unsigned char>(lowered[i])) return false;
    }
    return true;
}

}  // namespace

SearchQuery::SearchQuery(std::string lowered) : lowered_(std::move(lowered)) {
    hasAsciiLetters_ = std::any_of(lowered_.begin(), lowered_.end(), isAsciiLowercaseLetter);
    if (lowered_.size() < 3) return;
    const std::size_t last = lowered_.size() - 1;
    for (std::size_t end = 1; end < last; ++end) lastPairEnd_[pairHash(lowered_.data() + end)] = end;
    std::uint32_t& lastPair = lastPairEnd_[pairHash(lowered_.data() + last)];
    shiftAfterMismatch_ = last - lastPair;
    lastPair = static_cast<std::uint32_t>(last);
}

bool SearchQuery::isIn(std::string_view text) const {
    return lowered_.empty() || ::memmem(text.data(), text.size(), lowered_.data(), lowered_.size()) != nullptr;
}

bool SearchQuery::isInIgnoringAsciiCase(std::string_view text) const {
    if (!hasAsciiLetters_) return isIn(text);
    if (lowered_.size() < 3) return corvane::text::containsIgnoringAsciiCase(text, lowered_);
    return isFoundBySkipping(text);
}

bool SearchQuery::isFoundBySkipping(std::string_view text) const {
    // The window at `start` is compared only when the pair of bytes at its end has the hash of the
    // query's last pair; otherwise the query moves on to the next place where the text's pair could
    // stand in it. No window skipped can hold the query: its pair at that place would have to be one
    // of the query's pairs ending further on than the table says.
    if (text.size() < lowered_.size()) return false;
    const std::size_t last = lowered_.size() - 1;
    const std::size_t lastStart = text.size() - lowered_.size();
    for (std::size_t start = 0; start <= lastStart;) {
        const std::size_t pairEnd = lastPairEnd_[pairHash(text.data() + start + last)];
        if (pairEnd < last) {
            start += last - pairEnd;
            continue;
        }
        if (equalFolded(text.data() + start, lowered_)) return true;
        start += shiftAfterMismatch_;
    }
    return false;
}

}  // namespace pimo
