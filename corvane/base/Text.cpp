#include "corvane/base/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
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

// The character iterator over UTF-8 bytes in place, without a UTF-16 copy: its boundaries are
// byte offsets. The bytes must be valid UTF-8 and outlive the use of the iterator.
class Utf8Characters {
public:
    explicit Utf8Characters(std::string_view validUtf8) : iterator_(characterIterator()) {
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(nullptr, validUtf8.data(), static_cast<int64_t>(validUtf8.size()), &status);
        iterator_.setText(text_, status);
    }
    ~Utf8Characters() { utext_close(text_); }
    Utf8Characters(const Utf8Characters&) = delete;
    Utf8Characters& operator=(const Utf8Characters&) = delete;

    icu::BreakIterator* operator->() { return &iterator_; }

private:
    icu::BreakIterator& iterator_;
    UText* text_ = nullptr;
};

// `utf8` itself when it is valid, else its copy with every invalid sequence replaced.
std::string_view validUtf8(std::string_view utf8, std::string& storage) {
    if (isValidUtf8(utf8)) return utf8;
    storage = icu_string::toUtf8(icu_string::fromUtf8(utf8));
    return storage;
}

// The byte offset after the first `count` characters, or nothing when the text has no more.
std::optional<std::size_t> offsetAfter(std::string_view valid, std::size_t count) {
    Utf8Characters characters(valid);
    int32_t position = characters->first();
    for (std::size_t i = 0; i < count; ++i) {
        position = characters->next();
        if (position == icu::BreakIterator::DONE) return std::nullopt;
    }
    return static_cast<std::size_t>(position);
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

// Trims in place over the UTF-8 bytes (invalid ones read as U+FFFD first), so a long text is
// copied once, as the result.
template <class Pred>
std::string trimBy(std::string_view utf8, Pred pred) {
    std::string storage;
    const auto valid = validUtf8(utf8, storage);
    const auto* bytes = reinterpret_cast<const uint8_t*>(valid.data());
    int32_t start = 0;
    int32_t end = static_cast<int32_t>(valid.size());
    while (start < end) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, end, c);
        if (!pred(c)) break;
        start = next;
    }
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (!pred(c)) break;
        end = previous;
    }
    return std::string(valid.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace

std::size_t characterCount(std::string_view utf8) {
    if (isAscii(utf8)) {  // every byte a character, but CR LF is one
        std::size_t pairs = 0;
        for (std::size_t i = 1; i < utf8.size(); ++i) pairs += utf8[i - 1] == '\r' && utf8[i] == '\n';
        return utf8.size() - pairs;
    }
    std::string storage;
    Utf8Characters characters(validUtf8(utf8, storage));
    std::size_t count = 0;
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::string prefix(std::string_view utf8, std::size_t count) {
    std::string storage;
    const auto valid = validUtf8(utf8, storage);
    return std::string(valid.substr(0, offsetAfter(valid, count).value_or(valid.size())));
}

std::string suffix(std::string_view utf8, std::size_t count) {
    std::string storage;
    const auto valid = validUtf8(utf8, storage);
    Utf8Characters characters(valid);
    int32_t position = characters->last();
    for (std::size_t i = 0; i < count && position > 0; ++i) position = characters->previous();
    return std::string(valid.substr(static_cast<std::size_t>(std::max(position, 0))));
}

std::string dropPrefix(std::string_view utf8, std::size_t count) {
    std::string storage;
    const auto valid = validUtf8(utf8, storage);
    const auto offset = offsetAfter(valid, count);
    return offset ? std::string(valid.substr(*offset)) : std::string();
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
