#include "corvane/base/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "corvane/base/IcuString.h"

namespace corvane::text {
namespace {

// Creating a character break iterator loads ICU rule data; keep one per thread. ICU publishes that
// data through its own lazy initialisation, which ThreadSanitizer cannot see into (the library is not
// instrumented); creating the iterators under one lock of ours keeps the first load visibly ordered.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        static std::mutex creation;
        std::lock_guard lock(creation);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return created;
    }();
    return *it;
}

// UTF-16 offsets of every character boundary, 0 and the end included.
std::vector<int32_t> boundaries(const icu::UnicodeString& s) {
    auto& it = characterIterator();
    it.setText(s);
    std::vector<int32_t> result;
    for (int32_t pos = it.first(); pos != icu::BreakIterator::DONE; pos = it.next()) result.push_back(pos);
    if (result.empty()) result.push_back(0);
    return result;
}

bool isPlainSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

bool isSpaceOrNewline(UChar32 c) {
    switch (c) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029: return true;
        default: return isPlainSpace(c);
    }
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// Document readers trim every line of every file, nearly all of it plain ASCII: such text is
// trimmed without the Unicode conversion (its trimmed characters are all ASCII too).
template <class Pred>
std::string trimBy(std::string_view utf8, Pred pred) {
    if (isAscii(utf8)) {
        while (!utf8.empty() && pred(static_cast<UChar32>(utf8.front()))) utf8.remove_prefix(1);
        while (!utf8.empty() && pred(static_cast<UChar32>(utf8.back()))) utf8.remove_suffix(1);
        return std::string(utf8);
    }
    auto s = icu_string::fromUtf8(utf8);
    int32_t start = 0, end = s.length();
    while (start < end && pred(s.char32At(start))) start = s.moveIndex32(start, 1);
    while (end > start) {
        int32_t prev = s.moveIndex32(end, -1);
        if (!pred(s.char32At(prev))) break;
        end = prev;
    }
    return icu_string::toUtf8(s.tempSubStringBetween(start, end));
}

}  // namespace

std::size_t characterCount(std::string_view utf8) {
    if (utf8.empty()) return 0;
    return boundaries(icu_string::fromUtf8(utf8)).size() - 1;
}

std::string prefix(std::string_view utf8, std::size_t count) {
    auto s = icu_string::fromUtf8(utf8);
    auto b = boundaries(s);
    if (count + 1 >= b.size()) return icu_string::toUtf8(s);
    return icu_string::toUtf8(s.tempSubStringBetween(0, b[count]));
}

std::string suffix(std::string_view utf8, std::size_t count) {
    auto s = icu_string::fromUtf8(utf8);
    auto b = boundaries(s);
    if (count + 1 >= b.size()) return icu_string::toUtf8(s);
    return icu_string::toUtf8(s.tempSubStringBetween(b[b.size() - 1 - count]));
}

std::string dropPrefix(std::string_view utf8, std::size_t count) {
    auto s = icu_string::fromUtf8(utf8);
    auto b = boundaries(s);
    if (count + 1 >= b.size()) return {};
    return icu_string::toUtf8(s.tempSubStringBetween(b[count]));
}

std::string trimWhitespace(std::string_view utf8) { return trimBy(utf8, isPlainSpace); }

std::string trimWhitespaceAndNewlines(std::string_view utf8) { return trimBy(utf8, isSpaceOrNewline); }

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string lowercased(std::string_view utf8) {
    auto s = icu_string::fromUtf8(utf8);
    s.toLower(icu::Locale::getRoot());
    return icu_string::toUtf8(s);
}

bool isValidUtf8(std::string_view bytes) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(bytes.size());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    return icu_string::toUtf8(icu_string::fromUtf8(bytes));
}

bool startsWith(std::string_view text, std::string_view p) { return text.substr(0, p.size()) == p; }

bool endsWith(std::string_view text, std::string_view s) {
    return text.size() >= s.size() && text.substr(text.size() - s.size()) == s;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string debugQuoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

std::vector<std::string_view> splitAtEveryNewline(std::string_view text) {
    std::vector<std::string_view> lines;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t lineStart = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t characterStart = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        const bool isNewline = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!isNewline) continue;
        lines.push_back(text.substr(lineStart, characterStart - lineStart));
        lineStart = i;
    }
    lines.push_back(text.substr(lineStart));
    return lines;
}

}  // namespace corvane::text
