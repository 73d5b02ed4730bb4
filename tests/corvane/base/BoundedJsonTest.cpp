/*
 * Checks the depth guard of bounded_json. nestsDeeperThan counts bracket nesting in raw text and
 * skips the contents of strings. parse accepts text up to kMaximumDepth levels and returns a
 * discarded value for deeper or invalid input.
 */
#include "corvane/base/BoundedJson.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;

namespace {

// `depth` arrays (or objects) inside one another around `middle`.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view middle = "",
                   std::string_view close = "]") {
    // nested(2) gives [[]]. With open {"a":, middle 1 and close }, it gives {"a":{"a":1}}.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += middle;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

}  // namespace

TEST(BoundedJsonTest, NestingIsCountedOutsideStringsOnly) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool deeper;
    };
    // In "]]]][[", the closing brackets are clamped at zero, so the two openers reach a depth of
    // 2, which is not deeper than the limit of 2.
    const Case cases[] = {
        {nested(3), 3, false},
        {nested(4), 3, true},
        {R"({"a":{"b":[{}]}})", 3, true},
        {R"({"a":{"b":[1]},"c":[[2]]})", 3, false},  // siblings do not add up
        {R"(["[[[[", "{{{{"])", 1, false},
        {R"(["\"[[[[\\", "]"])", 1, false},  // escaped quotes and backslashes stay inside the string
        {"]]]][[", 2, false},                // unbalanced closing brackets never go below zero
        {"[[[[", 3, true},                   // not JSON, still counted
        {"", 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(bounded_json::nestsDeeperThan(c.text, c.limit), c.deeper) << c.text;
}

TEST(BoundedJsonTest, ParsesUpToTheBoundAndRefusesDeeperOrInvalidText) {
    const auto atBound = bounded_json::parse(nested(bounded_json::kMaximumDepth));
    ASSERT_TRUE(atBound.is_array());
    // Each level dumps as one [ and one ], so the compact text is twice the depth long.
    EXPECT_EQ(atBound.dump().size(), 2 * bounded_json::kMaximumDepth);

    EXPECT_TRUE(bounded_json::parse(nested(bounded_json::kMaximumDepth, R"({"a":)", "1", "}")).is_object());
    EXPECT_TRUE(bounded_json::parse(nested(bounded_json::kMaximumDepth + 1, R"({"a":)", "1", "}")).is_discarded());
    EXPECT_TRUE(bounded_json::parse(nested(80'000)).is_discarded()) << "refused before anything recurses";
    EXPECT_TRUE(bounded_json::parse("{oops").is_discarded());
    // Non-ASCII UTF-8 inside strings passes through unchanged.
    EXPECT_EQ(bounded_json::parse(R"({"path": "计划.md"})"), (nlohmann::json{{"path", "计划.md"}}));
}
