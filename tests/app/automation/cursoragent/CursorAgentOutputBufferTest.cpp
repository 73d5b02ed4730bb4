#include "app/automation/cursoragent/CursorAgentOutputBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "corvane/base/Text.h"

using namespace pimo;

namespace {

const std::string kEmoji = "\U0001F600";  // four bytes: F0 9F 98 80

// Writes `bytes` as reads would, in pieces of at most `readSize`; the text each piece completed.
std::string write(CursorAgentOutputBuffer& buffer, const std::string& bytes, std::size_t readSize) {
    std::string completed;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto space = buffer.space(std::min(readSize, bytes.size() - at));
        std::memcpy(space.data(), bytes.data() + at, space.size());
        const std::string_view text = buffer.commit(space.size());
        EXPECT_TRUE(corvane::text::isValidUtf8(text));
        completed += text;
        at += space.size();
    }
    return completed;
}

}  // namespace

// A four-byte character whose first three bytes fill a block of the tail moves whole into the next
// block: the pieces handed on, and the text kept, hold it whole.
TEST(CursorAgentOutputBufferTest, ACharacterCutAtATailBlockBoundaryStaysWhole) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t readSize;
    };
    // Head of 8 bytes, tail blocks of 8 bytes: "bbbbb" and three bytes of the character fill the
    // first tail block exactly.
    const Case cases[] = {
        {"one read", "aaaaaaaa" + std::string("bbbbb") + kEmoji + "c", 64},
        {"byte by byte", "aaaaaaaa" + std::string("bbbbb") + kEmoji + "c", 1},
        {"reads of three", "aaaaaaaa" + std::string("bbbbb") + kEmoji + "c", 3},
    };
    for (const auto& c : cases) {
        CursorAgentOutputBuffer buffer(8, 16);
        EXPECT_EQ(write(buffer, c.bytes, c.readSize), c.bytes) << c.name;
        EXPECT_EQ(buffer.omittedBytes(), 0u) << c.name;
        EXPECT_EQ(buffer.take(), c.bytes) << c.name;
    }
}

// Once the tail's blocks take turns, every boundary may cut a character; what is kept is still
// whole characters, the head and the very end among them, and kept and left out add up.
TEST(CursorAgentOutputBufferTest, ATailThatTurnsOverKeepsWholeCharacters) {
    std::string bytes = "aaaaaaaa";
    for (int i = 0; i < 20; ++i) bytes += "bbbbb" + kEmoji;
    for (const std::size_t readSize : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        CursorAgentOutputBuffer buffer(8, 16);
        EXPECT_EQ(write(buffer, bytes, readSize), bytes) << readSize;
        const std::size_t omitted = buffer.omittedBytes();
        const std::string kept = buffer.take();

        EXPECT_TRUE(corvane::text::isValidUtf8(kept)) << readSize;
        EXPECT_EQ(kept.find("\ufffd"), std::string::npos) << "no replacement character";
        EXPECT_TRUE(corvane::text::startsWith(kept, "aaaaaaaa\n…[省略 ")) << kept;
        EXPECT_TRUE(corvane::text::endsWith(kept, "bbbbb" + kEmoji)) << kept;
        const std::string marker = "\n…[省略 " + std::to_string(omitted) + " 字节]…\n";
        ASSERT_NE(kept.find(marker), std::string::npos) << kept;
        EXPECT_EQ(kept.size() - marker.size() + omitted, bytes.size()) << readSize;
    }
}
