#include "corvane/clients/SseLineReader.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "corvane/base/Text.h"

namespace corvane {
namespace {

constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kEndMarker = "[DONE]";

// Finds the line ends (LF, CR, CR LF) of one chunk. Each of the two bytes is searched with memchr
// and a search resumes only once the scan has passed its last hit, so a chunk is read in linear
// time however its lines end.
class LineEndScanner {
public:
    explicit LineEndScanner(std::string_view bytes) : data_(bytes.data()), size_(bytes.size()) {}

    struct LineEnd {
        std::size_t begin;   // size of the chunk when the chunk has no further line end
        std::size_t length;  // 1, or 2 for CR LF
    };

    LineEnd next(std::size_t from) {
        const auto lf = nextOf('\n', from, nextLineFeed_);
        const auto cr = nextOf('\r', from, nextReturn_);
        if (lf < cr) return {lf, 1};
        if (cr == size_) return {size_, 0};
        return {cr, cr + 1 < size_ && data_[cr + 1] == '\n' ? 2u : 1u};
    }

private:
    std::size_t nextOf(char byte, std::size_t from, std::size_t& cached) const {
        if (cached != kUnknown && cached >= from) return cached;
        const void* hit = from < size_ ? std::memchr(data_ + from, byte, size_ - from) : nullptr;
        cached = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data_) : size_;
        return cached;
    }

    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    const char* data_;
    std::size_t size_;
    std::size_t nextLineFeed_ = kUnknown, nextReturn_ = kUnknown;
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
    if (!bytes.empty()) feedLines(bytes);
    return progress_;
}

SseLineReader::Progress SseLineReader::finish() {
    if (progress_ == Progress::reading && !pending_.empty()) takeLine(pending_);
    pending_.clear();
    return progress_;
}

void SseLineReader::feedLines(std::string_view bytes) {
    LineEndScanner scanner(bytes);
    std::size_t start = 0;
    while (progress_ == Progress::reading) {
        const auto end = scanner.next(start);
        if (end.begin == bytes.size()) {
            keepUnfinished(bytes.substr(start));
            return;
        }
        const auto line = bytes.substr(start, end.begin - start);
        if (pending_.empty()) {
            takeLine(line);
        } else {
            keepUnfinished(line);
            if (progress_ == Progress::reading) takeLine(pending_);
            pending_.clear();
        }
        start = end.begin + end.length;
        skipLineFeed_ = start == bytes.size() && bytes.back() == '\r';
    }
}

void SseLineReader::keepUnfinished(std::string_view part) {
    if (pending_.size() + part.size() > maxLineBytes) {
        progress_ = Progress::lineTooLong;
        std::string().swap(pending_);  // give the memory back at once
        return;
    }
    pending_.append(part);
}

void SseLineReader::takeLine(std::string_view line) {
    if (cancellation_.stop_requested()) {
        progress_ = Progress::cancelled;
        return;
    }
    if (line.size() > maxLineBytes) {
        progress_ = Progress::lineTooLong;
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
