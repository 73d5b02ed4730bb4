#include "corvane/clients/SseLineReader.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "corvane/base/Text.h"

namespace corvane {
namespace {

// U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
constexpr unsigned char kSeparatorLead = 0xE2;
constexpr unsigned char kSeparatorMiddle = 0x80;

bool isSeparatorLast(unsigned char byte) { return byte == 0xA8 || byte == 0xA9; }

constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kEndMarker = "[DONE]";

struct Separator {
    enum Kind { none, found, undecided } kind = none;
    std::size_t begin = 0;   // where the separator (or the undecided tail) starts
    std::size_t length = 0;  // its bytes
};

// Finds line separators in one chunk. Each of the three candidate bytes is searched with memchr
// and a search resumes only once the scan has passed its last hit, so a chunk is read in linear
// time however its lines end.
class SeparatorScanner {
public:
    explicit SeparatorScanner(std::string_view bytes) : data_(bytes.data()), size_(bytes.size()) {}

    Separator next(std::size_t from) {
        for (;;) {
            const auto lf = nextOf('\n', from, nextLineFeed_);
            const auto cr = nextOf('\r', from, nextReturn_);
            const auto lead = nextOf(static_cast<char>(kSeparatorLead), from, nextLead_);
            const auto at = std::min({lf, cr, lead});
            if (at == size_) return {};
            if (at == lf) return {Separator::found, at, 1};
            if (at == cr) return {Separator::found, at, at + 1 < size_ && data_[at + 1] == '\n' ? 2u : 1u};
            auto kind = classifyLead(at);
            if (kind != Separator::none) return {kind, at, kind == Separator::found ? 3u : size_ - at};
            from = at + 1;
        }
    }

private:
    std::size_t nextOf(char byte, std::size_t from, std::size_t& cached) const {
        if (cached != kUnknown && cached >= from) return cached;
        const void* hit = from < size_ ? std::memchr(data_ + from, byte, size_ - from) : nullptr;
        cached = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data_) : size_;
        return cached;
    }

    Separator::Kind classifyLead(std::size_t at) const {
        const auto* p = reinterpret_cast<const unsigned char*>(data_) + at;
        const auto left = size_ - at;
        if (left >= 2 && p[1] != kSeparatorMiddle) return Separator::none;
        if (left < 3) return Separator::undecided;  // the chunk ends inside a possible separator
        return isSeparatorLast(p[2]) ? Separator::found : Separator::none;
    }

    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    const char* data_;
    std::size_t size_;
    std::size_t nextLineFeed_ = kUnknown, nextReturn_ = kUnknown, nextLead_ = kUnknown;
};

bool isSpaceSeparatorOrTab(UChar32 c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); }

// Trims tab and the Unicode space separators, without copying; VT, FF and NEL stay.
std::string_view trimmed(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    int32_t begin = 0, end = static_cast<int32_t>(text.size());
    while (begin < end) {
        if (p[begin] == ' ' || p[begin] == '\t') {
            ++begin;
            continue;
        }
        if (p[begin] < 0x80) break;
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(p, next, end, c);
        if (!isSpaceSeparatorOrTab(c)) break;
        begin = next;
    }
    while (end > begin) {
        if (p[end - 1] == ' ' || p[end - 1] == '\t') {
            --end;
            continue;
        }
        if (p[end - 1] < 0x80) break;
        int32_t previous = end;
        UChar32 c;
        U8_PREV(p, begin, previous, c);
        if (!isSpaceSeparatorOrTab(c)) break;
        end = previous;
    }
    return text.substr(begin, end - begin);
}

// Like text::isValidUtf8, with a fast path over ASCII, eight bytes at a time: the reader's hot loop.
bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < size) {
        std::uint64_t word;
        if (size - i >= 8 && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            continue;
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, size, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

SseLineReader::SseLineReader(PayloadHandler handler, std::stop_token cancellation)
    : handler_(std::move(handler)), cancellation_(std::move(cancellation)) {}

SseLineReader::Progress SseLineReader::feed(std::string_view bytes) {
    if (progress_ != Progress::reading || bytes.empty()) return progress_;
    if (skipLineFeed_) {
        skipLineFeed_ = false;
        if (bytes.front() == '\n') bytes.remove_prefix(1);
    }
    if (undecidedTail_ > 0 && completeSeparatorAcrossChunks(bytes)) {
        takeLine(pending_);
        pending_.clear();
    }
    if (!bytes.empty()) feedLines(bytes);
    return progress_;
}

SseLineReader::Progress SseLineReader::finish() {
    if (progress_ == Progress::reading && !pending_.empty()) takeLine(pending_);
    pending_.clear();
    undecidedTail_ = 0;
    return progress_;
}

// pending_ ends with E2 or E2 80. Decides with the first bytes of the next chunk whether that is
// the start of a line separator; true when it was, with its bytes taken off pending_ and `bytes`.
bool SseLineReader::completeSeparatorAcrossChunks(std::string_view& bytes) {
    while (undecidedTail_ > 0 && !bytes.empty()) {
        const auto byte = static_cast<unsigned char>(bytes.front());
        if (undecidedTail_ == 1 && byte == kSeparatorMiddle) {
            pending_.push_back(static_cast<char>(byte));
            bytes.remove_prefix(1);
            undecidedTail_ = 2;
            continue;
        }
        const bool separator = undecidedTail_ == 2 && isSeparatorLast(byte);
        if (separator) {
            pending_.resize(pending_.size() - 2);
            bytes.remove_prefix(1);
        }
        undecidedTail_ = 0;
        return separator;
    }
    return false;
}

void SseLineReader::feedLines(std::string_view bytes) {
    SeparatorScanner scanner(bytes);
    std::size_t start = 0;
    while (progress_ == Progress::reading) {
        const auto separator = scanner.next(start);
        if (separator.kind != Separator::found) {
            pending_.append(bytes.substr(start));
            undecidedTail_ = separator.kind == Separator::undecided ? separator.length : 0;
            return;
        }
        const auto line = bytes.substr(start, separator.begin - start);
        if (pending_.empty()) {
            takeLine(line);
        } else {
            pending_.append(line);
            takeLine(pending_);
            pending_.clear();
        }
        start = separator.begin + separator.length;
        skipLineFeed_ = start == bytes.size() && bytes.back() == '\r';
    }
}

void SseLineReader::takeLine(std::string_view line) {
    if (cancellation_.stop_requested()) {
        progress_ = Progress::cancelled;
        return;
    }
    line = trimmed(line);
    std::string_view payload;
    if (line.starts_with(kDataPrefix))
        payload = trimmed(line.substr(kDataPrefix.size()));
    else if (line.starts_with('{'))
        payload = line;
    else
        return;  // blank lines, event names, ids, comments and any other text

    if (payload == kEndMarker) {
        progress_ = Progress::endMarker;
        return;
    }
    if (isValidUtf8(payload))
        handler_(payload);
    else
        handler_(text::sanitizeUtf8(payload));
}

}  // namespace corvane
