/*
 * Exercises text helpers that count and cut by user-perceived characters rather than bytes, trim
 * with two whitespace sets, fold case, validate and repair UTF-8, and escape names for display. It
 * also covers the ICU-syntax Regex wrapper and UUID strings. The UTF-8 validator is compared with
 * ICU's own decoder, both on every short sequence and on long texts where sequences cross the
 * validator's 32-byte blocks.
 */
#include "corvane/base/Text.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <random>

#include "corvane/base/Regex.h"
#include "corvane/base/Uuid.h"

using namespace corvane;

TEST(TextTest, CountsUserPerceivedCharacters) {
    struct Case {
        const char* text;
        size_t count;
    };
    // The last text is split into two literals because a hex escape would swallow the following b.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"今天的计划", 5},
        {"e\u0301", 1},                                     // e + combining acute
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},  // family emoji (ZWJ sequence)
        {"\r\n", 1},
        {"a\xff"
         "b",
         3},  // invalid byte counts as one U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(text::characterCount(c.text), c.count) << c.text;
}

TEST(TextTest, PrefixSuffixAndDropNeverSplitACharacter) {
    // Five characters: 计, 划, e with its combining accent, 完, 成. A count of 3 keeps the accent with
    // its e, and dropping 5 leaves nothing.
    const std::string s = "计划e\u0301完成";
    EXPECT_EQ(text::prefix(s, 3), "计划e\u0301");
    EXPECT_EQ(text::suffix(s, 3), "e\u0301完成");
    EXPECT_EQ(text::dropPrefix(s, 2), "e\u0301完成");
    EXPECT_EQ(text::prefix(s, 99), s);
    EXPECT_EQ(text::suffix(s, 0), "");
    EXPECT_EQ(text::dropPrefix(s, 5), "");

    // A byte position moves back to the start of the character it falls inside, also at the end of
    // a text that stops inside one; stray continuation bytes are no character to keep whole.
    const std::string bytes = "a计🔑";  // 1, 3 and 4 bytes
    // In "a计🔑" the characters start at bytes 0, 1 and 4, and the text ends at 8. Positions 2 and 3
    // fall back to 1, 5 and 7 fall back to 4, and any position at or past the end gives 8.
    const std::pair<std::size_t, std::size_t> starts[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4},
                                                          {5, 4}, {7, 4}, {8, 8}, {99, 8}};
    for (const auto& [at, start] : starts) EXPECT_EQ(text::characterStart(bytes, at), start) << at;
    // Cut to 7 bytes the key is incomplete, yet the end still moves back to its start at 4.
    EXPECT_EQ(text::characterStart(bytes.substr(0, 7), 7), 4u);
    EXPECT_EQ(text::characterStart("\x80\x80\x80\x80\x80", 4), 4u);
}

// trimWhitespace removes tab, ideographic space and no-break space but keeps line breaks; the
// second variant also strips CR LF, U+2028 and U+0085.
TEST(TextTest, TrimSetsDifferOnLineBreaks) {
    const std::string padded = "\t\u3000 任务 \u00A0";
    EXPECT_EQ(text::trimWhitespace(padded), "任务");
    EXPECT_EQ(text::trimWhitespace("\n a \n"), "\n a \n");
    EXPECT_EQ(text::trimWhitespaceAndNewlines("\r\n\u2028 a b \u0085\n"), "a b");
    EXPECT_EQ(text::trimWhitespaceAndNewlines(" \n "), "");
}

TEST(TextTest, CaseAndUtf8Helpers) {
    // Only A–Z are folded here, so Ä stays upper case; lowercased below folds it too.
    EXPECT_EQ(text::asciiLowercased("X-Api-Key ÄB"), "x-api-key Äb");
    EXPECT_EQ(text::lowercased("ÄB"), "äb");
    EXPECT_EQ(text::lowercased("Phase-2 BUILD\t[X]"), "phase-2 build\t[x]");
    EXPECT_TRUE(text::isValidUtf8("计划"));
    // An E8 lead needs two continuation bytes and gets one, so the text is invalid, and repair
    // turns the broken tail into a single U+FFFD.
    EXPECT_FALSE(text::isValidUtf8("\xe8\xae"));
    EXPECT_EQ(text::sanitizeUtf8("a\xe8\xae"), "a\uFFFD");
    EXPECT_EQ(text::sanitizeUtf8("ok"), "ok");
}

TEST(TextTest, DisplayableNamesAreOneLineOfValidUtf8) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // The NUL case is built with an explicit length so the embedded zero byte stays in the name.
    // The backslash case shows that a backslash itself is not escaped.
    const Case cases[] = {
        {"计划 2025.md", "计划 2025.md"},
        {"caf\xe9.md", "caf\uFFFD.md"},
        {"two\nlines.md", "two\\nlines.md"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul\0bell\a", 9), "nul\\u0000bell\\u0007"},
        {"del\x7f\u0085\u2028\u2029", "del\\u007F\\u0085\\u2028\\u2029"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::displayableName(c.name), c.shown) << text::debugQuoted(c.name);
}

TEST(TextTest, RegexUsesIcuSyntax) {
    auto bearer = Regex::compile(R"((?i)Bearer\s+\S+)");
    ASSERT_TRUE(bearer);
    EXPECT_EQ(bearer->replaceAll("auth: bearer   abc.def x", "Bearer ****"), "auth: Bearer **** x");
    // With no match the input comes back as is, whatever the replacement holds.
    EXPECT_EQ(bearer->replaceAll("none", "$1\\"), "none");
    auto digits = Regex::compile(R"((\d+)-(x)?)");
    ASSERT_TRUE(digits);
    // \d matches the Arabic-Indic digit, and begin is a byte offset past two three-byte characters
    // and a space. The unmatched optional group reads as an empty optional.
    auto m = digits->firstMatch("计划 ٣4-");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->groups[1], "٣4");  // Unicode digits
    EXPECT_FALSE(m->groups[2].has_value());
    EXPECT_EQ(m->begin, std::string("计划 ").size());
    EXPECT_EQ(digits->allMatches("1- 22-x 3").size(), 2u);
    const auto caseless = Regex::compile("a+", true);
    const auto literal = Regex::compile("x");
    ASSERT_TRUE(caseless && literal);
    EXPECT_TRUE(caseless->fullMatch("AaA"));
    EXPECT_FALSE(Regex::compile("(unclosed"));
    // The replacement is inserted as written: "$0" is not read as a group reference.
    EXPECT_EQ(literal->replaceAll("x", "$0"), "$0");
}

TEST(TextTest, UuidIsVersionFourUpperCase) {
    // Checks an upper-case hex layout with version digit 4 and a variant digit of 8, 9, A or B.
    auto re = Regex::compile("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    auto a = makeUuidString();
    EXPECT_TRUE(re->fullMatch(a)) << a;
    EXPECT_NE(a, makeUuidString());
}

TEST(TextTest, DebugQuotedEscapesControlCharacters) {
    EXPECT_EQ(text::debugQuoted(""), "\"\"");
    EXPECT_EQ(text::debugQuoted("a\"b\\c\nd\re\tf 计划"), R"("a\"b\\c\nd\re\tf 计划")");
}

TEST(TextTest, AsciiAndUnicodeTextTrimAlike) {
    struct Case {
        const char* text;
        const char* spaces;
        const char* spacesAndNewlines;
    };
    // \v and \f count as line breaks, kept by the first trim and removed by the second. The
    // invalid byte comes back as U+FFFD from both.
    const Case cases[] = {
        {"", "", ""},
        {" \t key \t ", "key", "key"},
        {"\r\n\v\f value \r\n", "\r\n\v\f value \r\n", "value"},
        {"\n a \n", "\n a \n", "a"},
        {"  inner  spaces  stay  ", "inner  spaces  stay", "inner  spaces  stay"},
        {"\u00A0nbsp\u00A0", "nbsp", "nbsp"},
        {" \u0085next line\u2028", "\u0085next line\u2028", "next line"},
        {" bad \xFF byte ", "bad \uFFFD byte", "bad \uFFFD byte"},
        {"\t", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::trimWhitespace(c.text), c.spaces) << c.text;
        EXPECT_EQ(text::trimWhitespaceAndNewlines(c.text), c.spacesAndNewlines) << c.text;
    }
}

namespace {

// What ICU's decoder, the reference for well-formed UTF-8, makes of the bytes.
bool icuAccepts(const std::string& bytes) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(bytes.size());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    while (i < n) {
        UChar32 c;
        // U8_NEXT advances i past one code point and sets c negative for an ill-formed sequence,
        // so the first bad sequence decides the result.
        U8_NEXT(p, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

// The validator agrees with ICU's decoder on every sequence of up to three bytes after an ASCII run
// (so the eight-byte skip and the tail meet every case), and on every lead and second byte of four.
TEST(TextTest, Utf8ValidityMatchesIcuOnEveryShortSequence) {
    std::string bytes = "ascii run";
    const std::size_t prefix = bytes.size();
    std::size_t mismatches = 0;
    const auto check = [&] {
        if (text::isValidUtf8(bytes) != icuAccepts(bytes) && ++mismatches <= 5)
            ADD_FAILURE() << text::debugQuoted(bytes);
    };
    for (int a = 0; a < 256; ++a) {
        bytes.resize(prefix);
        bytes += static_cast<char>(a);
        check();
        for (int b = 0; b < 256; ++b) {
            bytes.resize(prefix + 1);
            bytes += static_cast<char>(b);
            check();
            // Bytes below 0xC0 cannot lead a multibyte sequence, so pairs are enough for them;
            // every second byte is still tried.
            if (a < 0xC0) continue;  // a sequence cannot start with these
            for (int c = 0; c < 256; ++c) {
                bytes.resize(prefix + 2);
                bytes += static_cast<char>(c);
                check();
                // A fourth byte only matters after a four-byte lead and a continuation byte. It is
                // tried at both continuation limits and as ASCII.
                if (a >= 0xF0 && c >= 0x80 && c < 0xC0) {
                    for (const char d : {'\x80', '\xbf', 'x'}) {
                        bytes.resize(prefix + 3);
                        bytes += d;
                        check();
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Long texts go 32 bytes at a time: each short sequence is checked again where it crosses a block
// boundary and where it ends a text, amid ASCII and amid Chinese, and random damage to a long
// mixed text is found wherever it lands.
TEST(TextTest, Utf8ValidityOfLongTextsMatchesIcu) {
    std::size_t mismatches = 0;
    const auto check = [&](const std::string& bytes) {
        if (text::isValidUtf8(bytes) != icuAccepts(bytes) && ++mismatches <= 5)
            ADD_FAILURE() << text::debugQuoted(bytes);
    };
    const std::string chinese = "今天的计划：把发布前的检查清单过一遍。";
    const std::string fillers[] = {std::string(80, 'a'), chinese + chinese + chinese};
    const uint8_t interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                   0xC2, 0xDF, 0xE0, 0xE4, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (const std::string& filler : fillers) {
        // The sequence starts one byte before the first 32-byte boundary, on it, and at 62, where
        // its four bytes cross the next boundary. With the Chinese filler these cuts land inside a
        // three-byte character, so only agreement with ICU is checked.
        for (const std::size_t at : {31u, 32u, 62u}) {
            for (const uint8_t a : interesting) {
                for (int b = 0; b < 256; ++b) {
                    for (const uint8_t c : {uint8_t(0x41), uint8_t(0x80), uint8_t(0xBF), uint8_t(0xC0)}) {
                        for (const uint8_t d : {uint8_t(0x41), uint8_t(0x80)}) {
                            const std::string sequence{char(a), char(b), char(c), char(d)};
                            std::string bytes = filler.substr(0, at) + sequence;
                            check(bytes);
                            check(bytes + filler);
                        }
                    }
                }
            }
        }
    }
    // A fixed seed makes every run draw the same texts and damage.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        while (bytes.size() < 200 + random() % 200) bytes += random() % 2 ? chinese : "Plan the sprint demo. ";
        // Zero to two random bytes are overwritten, so some rounds check undamaged text.
        for (unsigned damage = random() % 3; damage > 0; --damage) bytes[random() % bytes.size()] = char(random());
        check(bytes);
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(TextTest, ContainsIgnoringAsciiCaseMatchesLoweringTheTextFirst) {
    // Texts long enough that a match falls in the blocks tried together, on their edges and after them.
    const std::string padding(40, '.');
    const std::vector<std::string> texts = {
        "",
        "Plan The Sprint DEMO",
        padding + "Release Notes" + padding,
        padding.substr(0, 15) + "XY",
        padding.substr(0, 17) + "Q3 复盘 Budget",
        "@[\\]^_`{|}~ AZaz",
        "今天 NOTE-42 的计划",
        padding + padding + "note-1234",
    };
    const std::vector<std::string> parts = {
        "",  "plan the", "demo",    "release notes", "xy", "q3 复盘 budget", "复盘", "`{|}",           "@[\\]", "az",
        "`", "{",        "note-42", "note-1234",     ".",  "sprint demox",   "e",    "demo" + padding,
    };
    for (const std::string& textValue : texts) {
        for (const std::string& part : parts) {
            // The reference lowers the whole text with asciiLowercased and searches plainly, since
            // every part is already lowercase. "@[\\]" and "`{|}" lie just outside A–Z and a–z, so
            // they match only if folding reaches past the letters.
            EXPECT_EQ(text::containsIgnoringAsciiCase(textValue, part),
                      text::contains(text::asciiLowercased(textValue), part))
                << text::debugQuoted(textValue) << " " << text::debugQuoted(part);
        }
    }
}
