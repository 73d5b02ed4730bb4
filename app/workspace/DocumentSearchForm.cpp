#include "app/workspace/DocumentSearchForm.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/workspace/SearchQuery.h"
#include "corvane/base/Text.h"

namespace pimo {

namespace text = corvane::text;

namespace {

// Scripts without letter case, which most non-Latin workspace text is written in.
bool isCaseless(UChar32 c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF);
}

// Whether lower-casing `value` changes nothing but its ASCII letters, byte by byte: valid UTF-8
// without any other character that changes when lower-cased.
bool lowersLikeAscii(std::string_view value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    const auto length = static_cast<int32_t>(value.size());
    for (int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            ++i;
            // Runs of ASCII, eight bytes at a time.
            for (std::uint64_t word; i + 8 <= length; i += 8) {
                std::memcpy(&word, bytes + i, sizeof word);
                if (word & 0x8080808080808080ULL) break;
            }
            continue;
        }
        // Three bytes led by E4..E9 are a character of U+4000..U+9FFF, nearly all of it Chinese, none
        // of it with letter case: told without decoding.
        if (bytes[i] >= 0xE4 && bytes[i] <= 0xE9 && i + 2 < length && (bytes[i + 1] & 0xC0) == 0x80 &&
            (bytes[i + 2] & 0xC0) == 0x80) {
            i += 3;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || (!isCaseless(c) && u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED))) return false;
    }
    return true;
}

}  // namespace

DocumentSearchForm DocumentSearchForm::of(std::string_view title, std::string_view body,
                                          const std::vector<std::string>& tags) {
    DocumentSearchForm form;
    if (lowersLikeAscii(title) && lowersLikeAscii(body) && std::all_of(tags.begin(), tags.end(), lowersLikeAscii)) {
        form.kind_ = Kind::asciiFolding;
        return form;
    }
    auto lowered = std::make_shared<LoweredTexts>();
    lowered->title = text::lowercased(title);
    lowered->body = text::lowercased(body);
    for (const std::string& tag : tags) lowered->tags.push_back(text::lowercased(tag));
    form.kind_ = Kind::lowered;
    form.lowered_ = std::move(lowered);
    return form;
}

std::string DocumentSearchForm::lowered(std::string_view value) {
    return lowersLikeAscii(value) ? text::asciiLowercased(value) : text::lowercased(value);
}

bool DocumentSearchForm::matches(std::string_view title, std::string_view body, const std::vector<std::string>& tags,
                                 std::string_view loweredQuery) const {
    return matches(title, body, tags, SearchQuery(std::string(loweredQuery)));
}

bool DocumentSearchForm::matches(std::string_view title, std::string_view body, const std::vector<std::string>& tags,
                                 const SearchQuery& query) const {
    switch (kind_) {
        case Kind::asciiFolding: {
            const auto contains = [&](std::string_view value) { return query.isInIgnoringAsciiCase(value); };
            return contains(title) || contains(body) || std::any_of(tags.begin(), tags.end(), contains);
        }
        case Kind::lowered: {
            const auto contains = [&](std::string_view value) { return query.isIn(value); };
            const LoweredTexts& texts = *lowered_;
            return contains(texts.title) || contains(texts.body) ||
                   std::any_of(texts.tags.begin(), texts.tags.end(), contains);
        }
        case Kind::unprepared: break;
    }
    return of(title, body, tags).matches(title, body, tags, query);
}

}  // namespace pimo
