#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pimo {

class SearchQuery;

// A document's title, body and tags as search compares them: in full Unicode lower case, folded
// once when the document is made, not at every search. Most text changes under lower-casing only
// in its ASCII letters (Chinese has no letter case, accented capitals are rare), and such text is
// kept once, as the document holds it, and compared with its ASCII letters folded on the fly. Only
// a document with other letters that change keeps lower-cased copies.
class DocumentSearchForm {
public:
    // A form that was never prepared: matches() lowers the texts at every call.
    DocumentSearchForm() = default;
    static DocumentSearchForm of(std::string_view title, std::string_view body, const std::vector<std::string>& tags);

    // `text` in full Unicode lower case (root locale), as search lowers its query.
    static std::string lowered(std::string_view text);

    // Whether the title, the body or one of the tags (the texts the form was prepared from), lower-
    // cased, contains `loweredQuery`, tested in that order.
    bool matches(std::string_view title, std::string_view body, const std::vector<std::string>& tags,
                 std::string_view loweredQuery) const;
    // The same with the query prepared once for every document a search looks at.
    bool matches(std::string_view title, std::string_view body, const std::vector<std::string>& tags,
                 const SearchQuery& query) const;

private:
    struct LoweredTexts {
        std::string title;
        std::string body;
        std::vector<std::string> tags;
    };
    enum class Kind : unsigned char { unprepared, asciiFolding, lowered };

    Kind kind_ = Kind::unprepared;
    std::shared_ptr<const LoweredTexts> lowered_;  // set for `lowered`
};

}  // namespace pimo
