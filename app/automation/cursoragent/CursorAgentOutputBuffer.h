#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pimo {

// One output stream of a cursor-agent run as it is kept: its first `headBytes` and its last
// `tailBytes` at most, with the bytes between only counted, so a child that floods its output
// costs bounded memory. Bytes are read straight into the place where they are kept (space(), then
// commit()), and handed on as views of it; nothing is copied on the way but invalid UTF-8, which
// becomes U+FFFD. One thread.
//
// The tail lies in two blocks of half its size: when the newer block is full, the older one is
// dropped and written again, so between half and all of `tailBytes` of the end are kept.
class CursorAgentOutputBuffer {
public:
    CursorAgentOutputBuffer(std::size_t headBytes, std::size_t tailBytes);

    // Where the next read goes: free space at the end of the kept bytes, at most `most` bytes.
    std::span<char> space(std::size_t most);
    // Keeps the `count` bytes read into space(); returns the characters they complete, as UTF-8
    // (empty when they only began a character). The view lasts until the next call.
    std::string_view commit(std::size_t count);

    // Everything written so far, and what of it was dropped.
    std::size_t totalBytes() const { return total_; }
    std::size_t omittedBytes() const { return omitted_; }

    // The kept text as valid UTF-8: the head, then, when bytes were dropped, the line
    // "\n…[省略 N 字节]…\n", then the tail. Leaves the buffer empty.
    std::string take();

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::size_t size = 0;
    };

    Block& current() { return blocks_[current_]; }
    void moveToNextBlock();

    Block blocks_[3];  // the head, then the two halves of the tail
    std::size_t current_ = 0;
    std::size_t older_ = 0;         // the tail block before the current one; 0 while there is none
    std::size_t pendingBytes_ = 0;  // an incomplete character at the end of the current block
    std::size_t total_ = 0;
    std::size_t omitted_ = 0;
    std::string replaced_;  // a chunk of invalid UTF-8, made valid for the caller
};

}  // namespace pimo
