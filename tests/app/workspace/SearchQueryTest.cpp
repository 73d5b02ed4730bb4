#include "app/workspace/SearchQuery.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace pimo;

namespace {

// The text with its ASCII capitals made small, found by the plainest scan: what the skipping scan
// must agree with.
bool foundFolded(std::string_view text, std::string_view lowered) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    }
    return folded.find(lowered) != std::string::npos;
}

TEST(SearchQueryTest, FindsTheQueryIgnoringOnlyAsciiCase) {
    struct Case {
        const char* text;
        const char* lowered;
        bool found;
    };
    const Case cases[] = {
        {"Release Notes for Q3", "release notes", true},
        {"RELEASE NOTES", "release notes", true},
        {"release note", "release notes", false},     // shorter than the query
        {"release notes", "release notes", true},     // the whole text
        {"xx release notes", "release notes", true},  // at the very end
        {"aaab", "aab", true},                        // a repeating query one byte after a near miss
        {"abababac", "ababac", true},
        {"ababab", "ababac", false},
        {"周报 复盘 Weekly", "复盘 weekly", true},
        {"周报复盘", "复盘", true},  // no letters: found as it is
        {"@PRIORITY(3)", "@priority(3)", true},
        {"Émile", "émile", false},  // only ASCII letters fold here; other letters are lowered beforehand
        {"q3", "q3", true},
        {"Q", "q3", false},
        {"", "abc", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchQuery(c.lowered).isInIgnoringAsciiCase(c.text), c.found) << c.text << " / " << c.lowered;
    }
    EXPECT_TRUE(SearchQuery("release notes").isIn("the release notes"));
    EXPECT_FALSE(SearchQuery("release notes").isIn("the Release Notes")) << "isIn compares the text as it is";
}

// Texts and queries over a few bytes, both cases of two letters and a Chinese character among them,
// so that near misses are frequent: the folded scan must agree with a plain scan of the folded text.
TEST(SearchQueryTest, AgreesWithAPlainScanOfTheFoldedText) {
    const std::string alphabet[] = {"a", "A", "b", "B", "-", "复"};
    std::mt19937 random(46);
    const auto make = [&](std::size_t pieces, bool lower) {
        std::string text;
        for (std::size_t i = 0; i < pieces; ++i) {
            std::string piece = alphabet[random() % std::size(alphabet)];
            if (lower && piece.size() == 1 && piece[0] >= 'A' && piece[0] <= 'Z') piece[0] |= 0x20;
            text += piece;
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string lowered = make(1 + random() % 7, /*lower=*/true);
        const std::string text = make(random() % 40, /*lower=*/false);
        EXPECT_EQ(SearchQuery(lowered).isInIgnoringAsciiCase(text), foundFolded(text, lowered))
            << "\"" << text << "\" / \"" << lowered << "\"";
    }
}

}  // namespace
