#include "corvane/clients/LoneSurrogates.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/clients/JsonMembers.h"

using namespace corvane;

namespace {

// The text of `json`'s "t", read leniently and resolved as one finished text.
std::string resolvedText(const std::string& json) {
    const auto object = json_members::parseObject(json);
    if (!object) return "<no object>";
    return LoneSurrogates::resolve(object->at("t").get<std::string>());
}

}  // namespace

TEST(LoneSurrogatesTest, OnlyUnpairedEscapesInsideStringsAreMarked) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"t":"\ud83c\udf89"})", "🎉"},             // a pair parses strictly
        {R"({"t":"a\ud83cb"})", "a\uFFFDb"},          // a lone high half
        {R"({"t":"\uDF89"})", "\uFFFD"},              // a lone low half, upper-case hex
        {R"({"t":"\udf89\ud83c"})", "\uFFFD\uFFFD"},  // halves in the wrong order
        {R"({"t":"\\ud83c"})", "\\ud83c"},            // an escaped backslash: plain text
        {R"({"t":"\\\ud83c"})", "\\\uFFFD"},          // a backslash, then a lone half
        {R"({"t":"\"\ud83c\""})", "\"\uFFFD\""},      // escaped quotes keep the string open
        {R"({"t":"\ud83c\u0041"})", "\uFFFDA"},       // followed by an escape that is no half
        {R"({"t":"\ud83c\udf89\ud83c"})", "🎉\uFFFD"},
        {R"({"k\ud83c":1,"t":"x"})", "x"},  // in a key too
    };
    for (const auto& [json, text] : cases) EXPECT_EQ(resolvedText(json), text) << json;

    EXPECT_EQ(LoneSurrogates::markInJson(R"({"t":"\ud83c\udf89 \\ud83c"})"), std::nullopt);
    EXPECT_EQ(LoneSurrogates::markInJson(R"({"t":"plain"})"), std::nullopt);
    EXPECT_EQ(json_members::parseObject(R"({"t":"\ud83c)"), std::nullopt);  // still broken elsewhere
}

TEST(LoneSurrogatesTest, AJoinerPairsHalvesAcrossFragments) {
    // Throws, failing the test, when the text is not an object.
    const auto marked = [](const char* json) {
        return json_members::parseObject(json).value().at("t").get<std::string>();
    };
    LoneSurrogates::Joiner joiner;
    EXPECT_EQ(joiner.join(marked(R"({"t":"好\ud83c"})")), "好");
    EXPECT_EQ(joiner.join(marked(R"({"t":"\udf89了"})")), "🎉了");
    EXPECT_EQ(joiner.join(marked(R"({"t":"\ud83c"})")), "");
    EXPECT_EQ(joiner.join(marked(R"({"t":"x"})")), "\uFFFDx");
    EXPECT_EQ(joiner.join(marked(R"({"t":"y\ud83c"})")), "y");
    EXPECT_EQ(joiner.flush(), "\uFFFD");
    EXPECT_EQ(joiner.flush(), "");
    EXPECT_EQ(joiner.join("plain 文本"), "plain 文本");
}
