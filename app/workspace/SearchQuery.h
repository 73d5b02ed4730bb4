#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pimo {

// A search query in lower case, prepared once for the many texts one search scans. A query without
// ASCII letters is looked for with memmem, as folding a text's letters could not make it match; one
// with letters by a skipping scan over the text with its ASCII letters folded (a Horspool search on
// pairs of bytes), which looks at a small part of the text when the query is long.
class SearchQuery {
public:
    explicit SearchQuery(std::string lowered);

    const std::string& lowered() const { return lowered_; }

    // Whether `text` contains the query as it is.
    bool isIn(std::string_view text) const;
    // Whether `text`, its ASCII capitals taken as small letters, contains the query.
    bool isInIgnoringAsciiCase(std::string_view text) const;

private:
    // The scan of isInIgnoringAsciiCase for queries of three bytes and more.
    bool isFoundBySkipping(std::string_view text) const;

    std::string lowered_;
    bool hasAsciiLetters_ = false;
    // For each hash of two folded bytes, the last place in the query (from 1 on) where a pair with
    // that hash ends: how far the query can move on when the text's pair at the end of the compared
    // window has that hash.
    std::array<std::uint32_t, 256> lastPairEnd_{};
    // How far to move on after a window whose last pair fits but whose bytes do not.
    std::size_t shiftAfterMismatch_ = 1;
};

}  // namespace pimo
