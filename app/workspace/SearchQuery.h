#pragma once

#include <string>
#include <string_view>

namespace pimo {

// A search query in lower case, prepared once for the many texts one search scans. A query without
// ASCII letters is looked for with memmem: folding a text's letters could not make it match, and
// memmem passes over text that merely starts like the query (Chinese text, where most characters
// share their first byte) at full speed. One with letters is looked for by a block scan of the text
// with its ASCII letters folded.
class SearchQuery {
public:
    explicit SearchQuery(std::string lowered);

    const std::string& lowered() const { return lowered_; }

    // Whether `text` contains the query as it is.
    bool isIn(std::string_view text) const;
    // Whether `text`, its ASCII capitals taken as small letters, contains the query.
    bool isInIgnoringAsciiCase(std::string_view text) const;

private:
    std::string lowered_;
    bool hasAsciiLetters_ = false;
};

}  // namespace pimo
