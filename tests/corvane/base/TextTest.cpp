#include "corvane/base/Text.h"

#include <gtest/gtest.h>

#include "corvane/base/Regex.h"
#include "corvane/base/Uuid.h"

using namespace corvane;

TEST(TextTest, CountsUserPerceivedCharacters) {
    struct Case {
        const char* text;
        size_t count;
    };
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
    const std::string s = "计划e\u0301完成";
    EXPECT_EQ(text::prefix(s, 3), "计划e\u0301");
    EXPECT_EQ(text::suffix(s, 3), "e\u0301完成");
    EXPECT_EQ(text::dropPrefix(s, 2), "e\u0301完成");
    EXPECT_EQ(text::prefix(s, 99), s);
    EXPECT_EQ(text::suffix(s, 0), "");
    EXPECT_EQ(text::dropPrefix(s, 5), "");
}

TEST(TextTest, TrimSetsDifferOnLineBreaks) {
    const std::string padded = "\t\u3000 任务 \u00A0";
    EXPECT_EQ(text::trimWhitespace(padded), "任务");
    EXPECT_EQ(text::trimWhitespace("\n a \n"), "\n a \n");
    EXPECT_EQ(text::trimWhitespaceAndNewlines("\r\n\u2028 a b \u0085\n"), "a b");
    EXPECT_EQ(text::trimWhitespaceAndNewlines(" \n "), "");
}

TEST(TextTest, CaseAndUtf8Helpers) {
    EXPECT_EQ(text::asciiLowercased("X-Api-Key ÄB"), "x-api-key Äb");
    EXPECT_EQ(text::lowercased("ÄB"), "äb");
    EXPECT_TRUE(text::isValidUtf8("计划"));
    EXPECT_FALSE(text::isValidUtf8("\xe8\xae"));
    EXPECT_EQ(text::sanitizeUtf8("a\xe8\xae"), "a\uFFFD");
    EXPECT_EQ(text::sanitizeUtf8("ok"), "ok");
}

TEST(TextTest, RegexUsesIcuSyntax) {
    auto bearer = Regex::compile(R"((?i)Bearer\s+\S+)");
    ASSERT_TRUE(bearer);
    EXPECT_EQ(bearer->replaceAll("auth: bearer   abc.def x", "Bearer ****"), "auth: Bearer **** x");
    EXPECT_EQ(bearer->replaceAll("none", "$1\\"), "none");
    auto digits = Regex::compile(R"((\d+)-(x)?)");
    auto m = digits->firstMatch("计划 ٣4-");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->groups[1], "٣4");  // Unicode digits
    EXPECT_FALSE(m->groups[2].has_value());
    EXPECT_EQ(m->begin, std::string("计划 ").size());
    EXPECT_EQ(digits->allMatches("1- 22-x 3").size(), 2u);
    EXPECT_TRUE(Regex::compile("a+", true)->fullMatch("AaA"));
    EXPECT_FALSE(Regex::compile("(unclosed"));
    EXPECT_EQ(Regex::compile("x")->replaceAll("x", "$0"), "$0");
}

TEST(TextTest, UuidIsVersionFourUpperCase) {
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
