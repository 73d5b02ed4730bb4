/*
 * Tests how ToolCall::parse turns the argument text of an LLMToolCall into a JSON object. A
 * successful parse keeps the id, the function name, the parsed object and the untouched raw text.
 * Any text that is not exactly one JSON object, or that nests too deeply, throws an
 * ErrorException. That exception carries an invalid-response error holding the whole text, and a
 * shortened copy is logged under "parser". Equality compares id, name and raw text but not the
 * parsed tree.
 */
#include "corvane/runtime/ToolCall.h"

#include <gtest/gtest.h>

#include "corvane/base/Text.h"
#include "corvane/runtime/ErrorException.h"
#include "tests/support/base/LogCapture.h"

using namespace corvane;

namespace {

// Every case shares the same id and function name, so only the argument text differs between
// calls.
LLMToolCall callWith(std::string arguments) {
    return LLMToolCall("call_1", "function", LLMToolCall::FunctionCall("icloud_file", std::move(arguments)));
}

// The error that parsing `arguments` fails with, or nothing when it parses.
std::optional<Error> parseError(const std::string& arguments) {
    try {
        // The parse is run only to see whether it throws; its result is dropped.
        ToolCall::parse(callWith(arguments));
        return std::nullopt;
    } catch (const ErrorException& e) {
        return e.error();
    }
}

}  // namespace

TEST(ToolCallTest, ParsesAnObjectAndKeepsTheRawText) {
    auto empty = ToolCall::parse(callWith("{}"));
    EXPECT_EQ(empty.id, "call_1");
    EXPECT_EQ(empty.name, "icloud_file");
    EXPECT_TRUE(empty.arguments.is_object());
    EXPECT_TRUE(empty.arguments.empty());
    EXPECT_EQ(empty.rawArguments, "{}");

    // Surrounding blanks, non-ASCII text, an array and a nested null check that rawArguments is
    // the exact input while arguments holds the parsed tree.
    const std::string raw = R"( {"operation": "read", "path": "计划.md", "lines": [1, 2], "opts": {"deep": null}} )";
    auto full = ToolCall::parse(callWith(raw));
    EXPECT_EQ(full.rawArguments, raw);
    EXPECT_EQ(full.arguments["path"], "计划.md");
    EXPECT_EQ(full.arguments["lines"][1], 2);
    EXPECT_TRUE(full.arguments["opts"]["deep"].is_null());
}

TEST(ToolCallTest, AnythingButAnObjectFailsWithTheWholeText) {
    const std::string cases[] = {
        "", "[]", "[1,2]", R"("text")", "42", "null", "true", R"({"path": )", "{\"p\":\"\xff\"}", "{} {}", "not json"};
    for (const auto& raw : cases) {
        auto error = parseError(raw);
        ASSERT_TRUE(error) << raw;
        EXPECT_EQ(*error, Error(AgentError::invalidResponse("无法解析工具参数 JSON：" + raw))) << raw;
        // description() puts its own invalid-response wording in front of the message, and the raw
        // text still ends it.
        EXPECT_EQ(error->description(), "无效的 LLM 响应：无法解析工具参数 JSON：" + raw);
    }
}

// Copying, dumping or comparing a value recurses once per level, so arguments nested beyond the
// bound are refused like text that is no JSON, before anything touches them.
TEST(ToolCallTest, ArgumentsNestedBeyondTheBoundAreRefused) {
    const auto nested = [](std::size_t depth) {
        // Wraps depth-1 nested arrays in an object, so the document is depth levels deep;
        // nested(3) gives {"a":[[]]}.
        return R"({"a":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    for (const std::size_t depth : {513, 80'000}) {
        const auto raw = nested(depth);
        auto error = parseError(raw);
        ASSERT_TRUE(error) << depth;
        EXPECT_EQ(*error, Error(AgentError::invalidResponse("无法解析工具参数 JSON：" + raw))) << depth;
    }
    // 512 levels still parse, so the bound lies between 512 and 513.
    EXPECT_FALSE(parseError(nested(512)));
}

TEST(ToolCallTest, ParseFailureLogsTheArgumentsCutTo500Characters) {
    LogCapture capture;
    // An unclosed array 601 characters long fails to parse and is longer than the 500 characters
    // that get logged.
    const std::string raw = "[" + std::string(600, 'x');
    auto error = parseError(raw);
    ASSERT_TRUE(error);
    EXPECT_TRUE(text::endsWith(error->description(), raw));  // the error keeps the whole text
    auto lines = capture.messages("parser");
    ASSERT_EQ(lines.size(), 1u);
    // The log keeps the first 500 characters ("[" plus 499 x) and then counts the rest: 601 - 500
    // = 101 cut off.
    EXPECT_EQ(lines[0],
              "[Corvane] parse failed: name=icloud_file raw=[" + std::string(499, 'x') + "...[截断 101 字符]");
    EXPECT_EQ(capture.records()[0].level, LogLevel::Error);
}

TEST(ToolCallTest, EqualityIgnoresTheParsedArguments) {
    // a and b differ only in their parsed arguments and still compare equal. A single added blank
    // in the raw text makes two calls unequal.
    ToolCall a{"1", "n", nlohmann::json::object(), "{}"};
    ToolCall b{"1", "n", {{"x", 1}}, "{}"};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, (ToolCall{"2", "n", nlohmann::json::object(), "{}"}));
    EXPECT_NE(a, (ToolCall{"1", "m", nlohmann::json::object(), "{}"}));
    EXPECT_NE(a, (ToolCall{"1", "n", nlohmann::json::object(), "{ }"}));
}
