#include "corvane/base/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Of ASCII only the tab and the space are: most characters trimmed at are told without a look-up.
bool isPlainSpace(UChar32 c) {
    if (c < 0x80) return c == '\t' || c == ' ';
    return u_charType(c) == U_SPACE_SEPARATOR;
}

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

// Checks byte by byte, with runs of ASCII skipped eight bytes at a time.
bool isWellFormedFrom(const uint8_t* p, const uint8_t* end) {
    const auto isContinuation = [](uint8_t byte) { return (byte & 0xC0) == 0x80; };
    while (p < end) {
        for (uint64_t word; end - p >= 8; p += 8) {
            std::memcpy(&word, p, sizeof word);
            if (word & 0x8080808080808080ull) break;
        }
        if (p == end) break;
        const uint8_t lead = *p;
        const std::ptrdiff_t left = end - p;
        if (lead < 0x80) {
            p += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !isContinuation(p[1])) return false;
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2])) return false;
            if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F)) return false;
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3])) return false;
            if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F)) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

#if defined(__x86_64__)
// Keiser and Lemire's check ("Validating UTF-8 in less than one instruction per byte"): three table
// lookups, on the high nibble of each byte and on both nibbles of the byte before, flag every pair
// of bytes that cannot follow each other, each kind of fault with a bit of its own; the bytes two
// and three back tell where a continuation byte must stand.
constexpr uint8_t kTooShort = 1 << 0;
constexpr uint8_t kTooLong = 1 << 1;
constexpr uint8_t kOverlong3 = 1 << 2;
constexpr uint8_t kTooLarge = 1 << 3;
constexpr uint8_t kSurrogate = 1 << 4;
constexpr uint8_t kOverlong2 = 1 << 5;
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;
constexpr uint8_t kTwoContinuations = 1 << 7;
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;
constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;

using NibbleTable = std::array<uint8_t, 16>;
constexpr NibbleTable kFirstHigh{kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTooLong,
                                 kTwoContinuations,
                                 kTwoContinuations,
                                 kTwoContinuations,
                                 kTwoContinuations,
                                 kTooShort | kOverlong2,
                                 kTooShort,
                                 kTooShort | kOverlong3 | kSurrogate,
                                 kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr NibbleTable kFirstLow{kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                kCarry | kOverlong2,
                                kCarry,
                                kCarry,
                                kCarry | kTooLarge,
                                kLarge,
                                kLarge,
                                kLarge,
                                kLarge,
                                kLarge,
                                kLarge,
                                kLarge,
                                kLarge,
                                kLarge | kSurrogate,
                                kLarge,
                                kLarge};
constexpr uint8_t kContinuationFaults = kTooLong | kOverlong2 | kTwoContinuations;
constexpr NibbleTable kSecondHigh{kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kContinuationFaults | kOverlong3 | kTooLarge1000 | kOverlong4,
                                  kContinuationFaults | kOverlong3 | kTooLarge,
                                  kContinuationFaults | kSurrogate | kTooLarge,
                                  kContinuationFaults | kSurrogate | kTooLarge,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort};

__attribute__((target("avx2"))) __m256i inBothLanes(const NibbleTable& table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

__attribute__((target("avx2"))) __m256i highNibbles(__m256i bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

// The block shifted by `n` bytes, the last `n` bytes of `prior` moving in at the front.
template <int n>
__attribute__((target("avx2"))) __m256i shiftedIn(__m256i block, __m256i prior) {
    return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(prior, block, 0x21), 16 - n);
}

// How many bytes from the start were checked, whole blocks of 32 with the last character that may
// reach past them left to the caller; nothing when a fault was found.
__attribute__((target("avx2"))) std::optional<std::size_t> wellFormedBlocksAvx2(const uint8_t* data, std::size_t size) {
    const __m256i firstHigh = inBothLanes(kFirstHigh);
    const __m256i firstLow = inBothLanes(kFirstLow);
    const __m256i secondHigh = inBothLanes(kSecondHigh);
    __m256i prior = _mm256_setzero_si256();
    __m256i faults = _mm256_setzero_si256();
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i before = shiftedIn<1>(block, prior);
        const __m256i pairs = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(firstHigh, highNibbles(before)),
                             _mm256_shuffle_epi8(firstLow, _mm256_and_si256(before, _mm256_set1_epi8(0x0F)))),
            _mm256_shuffle_epi8(secondHigh, highNibbles(block)));
        const __m256i third = _mm256_subs_epu8(shiftedIn<2>(block, prior), _mm256_set1_epi8(char(0xE0 - 0x80)));
        const __m256i fourth = _mm256_subs_epu8(shiftedIn<3>(block, prior), _mm256_set1_epi8(char(0xF0 - 0x80)));
        const __m256i mustContinue = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
        faults = _mm256_or_si256(faults, _mm256_xor_si256(mustContinue, pairs));
        prior = block;
    }
    if (!_mm256_testz_si256(faults, faults)) return std::nullopt;
    // Back to the lead byte of the last character, which the tail may still have to complete.
    std::size_t restart = at;
    for (int back = 0; back < 3 && restart > 0 && (data[restart - 1] & 0xC0) == 0x80; ++back) --restart;
    if (restart > 0 && data[restart - 1] >= 0xC0) --restart;
    return restart;
}
#endif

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
    // ASCII text, the usual case for keys and values, lowers the same without a trip through UTF-16.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return asciiLowercased(utf8);
    }
    auto s = icu_string::fromUtf8(utf8);
    s.toLower(icu::Locale::getRoot());
    return icu_string::toUtf8(s);
}

// The well-formed sequences of RFC 3629 (no overlong forms, surrogates or code points past
// U+10FFFF), as ICU's decoder accepts them. Whole files pass through here: with AVX2, 32 bytes are
// checked at a time and only the end byte by byte.
bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t checked = 0;
#if defined(__x86_64__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && bytes.size() >= 64) {
        const auto prefix = wellFormedBlocksAvx2(data, bytes.size());
        if (!prefix) return false;
        checked = *prefix;
    }
#endif
    return isWellFormedFrom(data + checked, data + bytes.size());
}

std::size_t characterStart(std::string_view bytes, std::size_t at) {
    at = std::min(at, bytes.size());
    // Back over continuation bytes (10xxxxxx) to the lead byte of the character before the cut: the
    // cut moves there when that character needs more bytes than lie before the cut.
    for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[at - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? at - back : at;
    }
    return at;
}

std::string sanitizeUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    return icu_string::toUtf8(icu_string::fromUtf8(bytes));
}

std::string displayableName(std::string_view bytes) {
    const std::string valid = sanitizeUtf8(bytes);
    const auto* p = reinterpret_cast<const uint8_t*>(valid.data());
    const auto n = static_cast<int32_t>(valid.size());
    std::string out;
    out.reserve(valid.size());
    for (int32_t i = 0; i < n;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(valid, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view p) { return text.substr(0, p.size()) == p; }

bool endsWith(std::string_view text, std::string_view s) {
    return text.size() >= s.size() && text.substr(text.size() - s.size()) == s;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

namespace {

bool isAsciiLowercaseLetter(char c) { return c >= 'a' && c <= 'z'; }
char asciiFolded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool equalIgnoringAsciiCase(const char* text, std::string_view loweredPart) {
    for (std::size_t i = 0; i < loweredPart.size(); ++i) {
        if (asciiFolded(text[i]) != loweredPart[i]) return false;
    }
    return true;
}

// Tries sixteen positions at a time, only those whose first byte and whose byte at the last place
// of the part both fit: or-ing 0x20 into a byte gives a lower-case letter exactly when the byte is
// that letter in either case, so letters need no other test. `tried` tells where the blocks ended.
bool foundInBlocks(std::string_view text, std::string_view loweredPart, std::size_t& tried) {
    std::size_t& at = tried;
    at = 0;
#ifdef __SSE2__
    const char first = loweredPart.front();
    const char last = loweredPart.back();
    const __m128i firstWanted = _mm_set1_epi8(first);
    const __m128i lastWanted = _mm_set1_epi8(last);
    const __m128i firstFold = _mm_set1_epi8(isAsciiLowercaseLetter(first) ? 0x20 : 0);
    const __m128i lastFold = _mm_set1_epi8(isAsciiLowercaseLetter(last) ? 0x20 : 0);
    const std::size_t span = loweredPart.size() - 1;
    for (; at + span + 16 <= text.size(); at += 16) {
        const auto* block = reinterpret_cast<const __m128i*>(text.data() + at);
        const auto* lastBlock = reinterpret_cast<const __m128i*>(text.data() + at + span);
        const __m128i firsts = _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(block), firstFold), firstWanted);
        const __m128i lasts = _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(lastBlock), lastFold), lastWanted);
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(firsts, lasts))); mask != 0;
             mask &= mask - 1) {
            if (equalIgnoringAsciiCase(text.data() + at + static_cast<std::size_t>(__builtin_ctz(mask)), loweredPart)) {
                return true;
            }
        }
    }
#endif
    return false;
}

}  // namespace

bool containsIgnoringAsciiCase(std::string_view text, std::string_view loweredPart) {
    if (loweredPart.empty()) return true;
    if (loweredPart.size() > text.size()) return false;
    // Without a letter in the part, folding the text changes nothing that could match.
    if (std::none_of(loweredPart.begin(), loweredPart.end(), isAsciiLowercaseLetter))
        return contains(text, loweredPart);
    std::size_t tried = 0;
    if (foundInBlocks(text, loweredPart, tried)) return true;
    for (std::size_t at = tried; at + loweredPart.size() <= text.size(); ++at) {
        if (equalIgnoringAsciiCase(text.data() + at, loweredPart)) return true;
    }
    return false;
}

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
