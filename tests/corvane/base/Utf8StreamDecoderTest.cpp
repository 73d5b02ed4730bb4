/*
 * Checks that the streaming UTF-8 decoder, fed bytes in arbitrary pieces, yields the same text as
 * sanitizing the whole input at once. decode returns only complete characters and holds a split
 * one back across calls. finish flushes what is left, turning an unfinished character into a
 * replacement character, and a second finish returns nothing.
 */
#include "corvane/base/Utf8StreamDecoder.h"

#include <gtest/gtest.h>

#include "corvane/base/Text.h"

using corvane::Utf8StreamDecoder;

namespace {

// Feeds `bytes` cut at every position in `cuts` and returns the pieces' texts joined.
std::string decodeInPieces(std::string_view bytes, std::vector<std::size_t> cuts) {
    Utf8StreamDecoder decoder;
    std::string text;
    std::size_t start = 0;
    // Appending the full size as the last cut makes the final piece run to the end, so an empty
    // cut list decodes everything in one piece.
    cuts.push_back(bytes.size());
    for (const std::size_t cut : cuts) {
        text += decoder.decode(bytes.substr(start, cut - start));
        start = cut;
    }
    return text + decoder.finish();
}

}  // namespace

TEST(Utf8StreamDecoderTest, JoinedPiecesEqualTheWholeDecodingWhereverTheBytesAreCut) {
    const std::string samples[] = {
        "计划 ✅ plan 😀 e\u0301",
        "ok \xff bad \xe4\xb8 cut",  // an invalid byte and a truncated character inside
        "\xf0\x9f\x98",              // a truncated emoji at the very end
    };
    for (const auto& sample : samples) {
        const std::string whole = corvane::text::sanitizeUtf8(sample);
        // Cuts run from zero to the size inclusive, so empty first and last pieces are exercised
        // too; the inner loop adds every second cut at or after the first.
        for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
            EXPECT_EQ(decodeInPieces(sample, {cut}), whole) << "cut at " << cut;
            for (std::size_t second = cut; second <= sample.size(); ++second)
                EXPECT_EQ(decodeInPieces(sample, {cut, second}), whole) << "cuts at " << cut << ", " << second;
        }
    }
}

TEST(Utf8StreamDecoderTest, HoldsBackASplitCharacterUntilItsLastByte) {
    Utf8StreamDecoder decoder;
    EXPECT_EQ(decoder.decode("a\xe4"), "a");
    // The middle byte alone still leaves the character unfinished, so nothing comes out until the
    // third byte arrives.
    EXPECT_EQ(decoder.decode("\xb8"), "");
    EXPECT_EQ(decoder.decode("\x80z"), "\u4e00z");
    EXPECT_EQ(decoder.finish(), "");
}

TEST(Utf8StreamDecoderTest, AnUnfinishedCharacterAtTheEndBecomesAReplacementCharacter) {
    Utf8StreamDecoder decoder;
    EXPECT_EQ(decoder.decode("x\xf0\x9f"), "x");
    EXPECT_EQ(decoder.finish(), "\ufffd");
    EXPECT_EQ(decoder.finish(), "");
}
