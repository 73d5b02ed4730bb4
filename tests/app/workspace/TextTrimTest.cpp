#include "app/workspace/TextTrim.h"

#include <gtest/gtest.h>

#include "corvane/runtime/Text.h"

using namespace pimo;

TEST(TextTrimTest, TrimsExactlyLikeTheUnicodeTrims) {
    const std::string cases[] = {
        "",
        "plain",
        " \t key \t ",
        "\r\n\v\f value \r\n",
        "\xC2\xA0nbsp\xC2\xA0",          // no-break spaces are space separators
        "\xE3\x80\x80全角空格\xE3\x80\x80",  // ideographic spaces too
        " \xC2\x85next line\xE2\x80\xA8",
        "  inner  spaces  stay  ",
        " bad \xFF byte ",
        "\t",
    };
    for (const std::string& value : cases) {
        EXPECT_EQ(text_trim::trimWhitespace(value), corvane::text::trimWhitespace(value)) << value;
        EXPECT_EQ(text_trim::trimWhitespaceAndNewlines(value), corvane::text::trimWhitespaceAndNewlines(value))
            << value;
    }
}
