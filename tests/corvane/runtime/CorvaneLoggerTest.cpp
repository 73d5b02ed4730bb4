#include "corvane/runtime/CorvaneLogger.h"

#include <gtest/gtest.h>

#include "corvane/runtime/Error.h"
#include "tests/support/base/LogCapture.h"

using namespace corvane;

TEST(CorvaneLoggerTest, TruncateCountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"abcd", 4, "abcd"},
        {"abcde", 4, "abcd...[截断 1 字符]"},
        {"一二三四", 4, "一二三四"},
        {"一二三四五", 4, "一二三四...[截断 1 字符]"},
        {"一二三四五六七八九十", 4, "一二三四...[截断 6 字符]"},
        {"e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301...[截断 1 字符]"},
        {"", 1, ""},
        {"a\xff"
         "bc",
         2, "a\uFFFD...[截断 2 字符]"},  // invalid UTF-8 never crashes
    };
    for (const auto& c : cases) EXPECT_EQ(CorvaneLogger::truncate(c.text, c.max), c.expected) << c.text;
}

TEST(CorvaneLoggerTest, RedactSecretsAppliesTheThreePatternsInOrder) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"Authorization: bearer   tok.en-1 rest", "Authorization: Bearer **** rest"},
        {"BEARER x", "Bearer ****"},
        {"Bearer sk-abcdefgh123", "Bearer ****"},  // pattern 1 runs first
        {"key=sk-abcdefgh", "key=sk-****"},
        {"key=sk-ant-api03_Ab-9xyz tail", "key=sk-**** tail"},
        {"task-abcdefgh1", "task-****"},  // no word boundary
        {"sk-abcdefg", "sk-abcdefg"},     // only 7 key characters
        {"SK-abcdefgh", "SK-abcdefgh"},   // pattern 2 is case-sensitive
        {R"({"API_KEY" :  "v a l"})", R"({"api_key":"****"})"},
        {R"({"api_key":"k/ey+wi\"th\\sl=ash","x":1})", R"({"api_key":"****","x":1})"},  // escapes stay inside
        {R"({"api_key":"ends in \\","x":"y"})", R"({"api_key":"****","x":"y"})"},
        {R"({"api_key": 12})", R"({"api_key": 12})"},
        {R"({"api_key": null})", R"({"api_key": null})"},
        {"nothing secret 计划", "nothing secret 计划"},
        {"bad \xff byte sk-abcdefgh", "bad \uFFFD byte sk-****"},  // invalid UTF-8 never crashes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CorvaneLogger::redactSecrets(c.text), c.expected) << c.text;
        EXPECT_EQ(CorvaneLogger::scrubSensitiveText(c.text), c.expected);
    }
    EXPECT_EQ(CorvaneLogger::safeErrorDescription(LLMClientError::invalidURL("Bearer abc")),
              "无效的 API 地址：Bearer ****");
}

TEST(CorvaneLoggerTest, TokenSecretAndURLRedaction) {
    EXPECT_EQ(CorvaneLogger::redactToken("12345678"), "****");
    EXPECT_EQ(CorvaneLogger::redactToken("123456789"), "1234…6789");
    EXPECT_EQ(CorvaneLogger::redactToken(" 2345678 "), " 234…678 ");  // not trimmed: 9 characters
    EXPECT_EQ(CorvaneLogger::redactToken("一二三四五六七八九"), "一二三四…六七八九");
    EXPECT_EQ(CorvaneLogger::redactSecret("  abcdef  ", 4), "****cdef");
    EXPECT_EQ(CorvaneLogger::redactSecret("  abcdef  ", 6), "****");
    EXPECT_EQ(CorvaneLogger::redactSecret("\n", 0), "****");
    EXPECT_EQ(CorvaneLogger::redactURLForLog("https://h.example/p?key=1#frag"),
              "https://h.example/p?(redacted)#(redacted)");
    EXPECT_EQ(CorvaneLogger::redactURLForLog("https://h.example/p?#"), "https://h.example/p?(redacted)#(redacted)");
    EXPECT_EQ(CorvaneLogger::redactURLForLog("https://h.example/p#a?b"), "https://h.example/p#(redacted)");
    EXPECT_EQ(CorvaneLogger::redactURLForLog("https://h.example/v1/messages"), "https://h.example/v1/messages");
}

TEST(CorvaneLoggerTest, CurlEquivalentMasksHeadersAndBody) {
    const std::string url = "https://api.example.com/v1/chat/completions";
    EXPECT_EQ(CorvaneLogger::curlEquivalent(
                  url, "POST", {{"Content-Type", "application/json"}, {"Authorization", "Bearer tok12345"}},
                  std::string(R"({"a":1})")),
              "curl -X POST '" + url +
                  "' \\\n"
                  "  -H 'Authorization: Bearer ****2345' \\\n"
                  "  -H 'Content-Type: application/json' \\\n"
                  "  -d '{\"a\":1}'");

    struct Case {
        std::string name, value, shown;
    };
    const Case headers[] = {
        {"X-Api-Key", "a", "****"},
        {"X-Api-Key", "  a  ", "****"},
        {"X-Api-Key", "abcdefgh", "****efgh"},
        {"My-Api-Key-Id", "abcdefgh", "****efgh"},
        {"Authorization", "Basic dXNlcjpwdw==", "****dw=="},
        {"Authorization", "Bearer ab", "Bearer ****"},
        {"Authorization", "bearer   abcd  ", "Bearer ****"},
        {"authorization", "BEARER abcde", "Bearer ****bcde"},
        {"X-Access-Token", "Bearer 123456", "****3456"},
        {"Accept", "it's", "it'\\''s"},
    };
    for (const auto& h : headers) {
        EXPECT_EQ(CorvaneLogger::curlEquivalent("u", "POST", {{h.name, h.value}}, std::nullopt),
                  "curl -X POST 'u' \\\n  -H '" + h.name + ": " + h.shown + "'")
            << h.name << ": " << h.value;
    }
}

TEST(CorvaneLoggerTest, CurlEquivalentOrdersHeadersOrdinallyAndSkipsBadBodies) {
    std::map<std::string, std::string> headers{{"x-api-key", "k"},
                                               {"anthropic-version", "2023-06-01"},
                                               {"X-Corvane-SSE-Stream", "1"},
                                               {"Content-Type", "application/json"},
                                               {"Accept", "text/event-stream"}};
    auto command = CorvaneLogger::curlEquivalent("u", "POST", headers, std::string("\xff\xfe"));
    EXPECT_EQ(command,
              "curl -X POST 'u' \\\n"
              "  -H 'Accept: text/event-stream' \\\n"
              "  -H 'Content-Type: application/json' \\\n"
              "  -H 'X-Corvane-SSE-Stream: 1' \\\n"
              "  -H 'anthropic-version: 2023-06-01' \\\n"
              "  -H 'x-api-key: ****'");
    EXPECT_EQ(CorvaneLogger::curlEquivalent("u", "GET", {}, std::string(R"({"api_key":"s","q":"it's"})")),
              "curl -X GET 'u' \\\n  -d '{\"api_key\":\"****\",\"q\":\"it'\\''s\"}'");
}

TEST(CorvaneLoggerTest, LoggersUseTheLibrarySubsystemAndTheirCategories) {
    LogCapture capture;
    CorvaneLogger::loop().info("l");
    CorvaneLogger::tool().info("t");
    CorvaneLogger::runner().info("r");
    CorvaneLogger::parser().error("p");
    CorvaneLogger::llm().info("m");
    CorvaneLogger::skill().info("s");
    CorvaneLogger::js().info("j");
    CorvaneLogger::proxy().notice("x");
    CorvaneLogger::logCurlEquivalent("u", "POST", {}, std::nullopt);
    auto records = capture.records();
    ASSERT_EQ(records.size(), 9u);
    std::vector<std::string> categories;
    for (const auto& r : records) {
        EXPECT_EQ(r.subsystem, "com.kestrow.corvane");
        categories.push_back(r.category);
    }
    EXPECT_EQ(categories,
              (std::vector<std::string>{"loop", "tool", "runner", "parser", "llm", "skill", "js", "proxy", "llm"}));
    EXPECT_EQ(records.back().level, LogLevel::Debug);
    EXPECT_EQ(records.back().message, "curl equivalent:\ncurl -X POST 'u'");
    EXPECT_EQ(&CorvaneLogger::loop(), &CorvaneLogger::loop());
}
