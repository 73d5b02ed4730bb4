#include "app/automation/cursoragent/CursorAgentOutputBuffer.h"

#include <algorithm>
#include <cstring>

#include "corvane/base/Text.h"

namespace pimo {
namespace {

// How many bytes at the end of `text` begin a character that is not complete yet (0 to 3).
std::size_t incompleteEnd(std::string_view text) {
    const std::size_t lookBack = std::min<std::size_t>(3, text.size());
    for (std::size_t back = 1; back <= lookBack; ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;                         // a continuation byte: look further back
        if (byte == 0xC0 || byte == 0xC1 || byte >= 0xF5) return 0;  // begins no character at all
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

CursorAgentOutputBuffer::CursorAgentOutputBuffer(std::size_t headBytes, std::size_t tailBytes) {
    // Each block holds at least a whole character, so a character never needs more than one move.
    blocks_[0].capacity = std::max<std::size_t>(headBytes, 4);
    blocks_[1].capacity = blocks_[2].capacity = std::max<std::size_t>(tailBytes / 2, 4);
}

std::span<char> CursorAgentOutputBuffer::space(std::size_t most) {
    if (current().size == current().capacity) moveToNextBlock();
    Block& block = current();
    // Memory is taken when it is first written to, so a short output costs little of it.
    if (!block.bytes) block.bytes.reset(new char[block.capacity]);
    return {block.bytes.get() + block.size, std::min(most, block.capacity - block.size)};
}

std::string_view CursorAgentOutputBuffer::commit(std::size_t count) {
    Block& block = current();
    const std::size_t start = block.size - pendingBytes_;
    block.size += count;
    total_ += count;
    const std::string_view region(block.bytes.get() + start, block.size - start);
    pendingBytes_ = incompleteEnd(region);
    const std::string_view complete = region.substr(0, region.size() - pendingBytes_);
    if (corvane::text::isValidUtf8(complete)) return complete;
    replaced_ = corvane::text::sanitizeUtf8(complete);
    return replaced_;
}

// The head is kept for good; the tail's blocks take turns. The bytes of a character begun at the
// end of the full block go to the start of the next one, so no character is cut in two.
void CursorAgentOutputBuffer::moveToNextBlock() {
    const std::size_t from = current_;
    const std::size_t to = current_ == 0 ? 1 : (older_ == 0 ? 2 : older_);
    if (from != 0) older_ = from;
    Block& next = blocks_[to];
    if (!next.bytes) next.bytes.reset(new char[next.capacity]);
    omitted_ += next.size;  // the older tail block is written again
    Block& full = blocks_[from];
    std::memcpy(next.bytes.get(), full.bytes.get() + full.size - pendingBytes_, pendingBytes_);
    full.size -= pendingBytes_;
    next.size = pendingBytes_;
    current_ = to;
}

std::string CursorAgentOutputBuffer::take() {
    const auto text = [](const Block& block) { return std::string_view(block.bytes.get(), block.size); };
    std::string kept = corvane::text::sanitizeUtf8(text(blocks_[0]));
    if (omitted_ > 0) kept += "\n…[省略 " + std::to_string(omitted_) + " 字节]…\n";
    if (older_ != 0) kept += corvane::text::sanitizeUtf8(text(blocks_[older_]));
    if (current_ != 0) kept += corvane::text::sanitizeUtf8(text(current()));
    *this = CursorAgentOutputBuffer(blocks_[0].capacity, blocks_[1].capacity * 2);
    return kept;
}

}  // namespace pimo
