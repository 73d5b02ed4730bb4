/*
 * Checks the user-facing and debug texts of LLMClientError and of the Error wrapper built from it
 * and from other error kinds. The expected strings are compared byte for byte, so any change to
 * wording, spacing or full-width punctuation in the runtime breaks these cases. HTTP error
 * messages are masked on output: sk- keys, api_key members and Bearer tokens become ****. One case
 * checks that an application regex can still read the status code out of the description.
 */
#include "corvane/runtime/LLMClientError.h"

#include <gtest/gtest.h>

#include "corvane/base/Regex.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/Error.h"

using namespace corvane;

TEST(LLMClientErrorTest, DescriptionsAreByteExactAndMaskSecrets) {
    // Each case pairs a factory result with its exact description and with what statusCode()
    // reports; only httpError carries a status, even when that status is 0.
    struct Case {
        LLMClientError error;
        const char* description;
        std::optional<int> status;
    };
    const Case cases[] = {
        {LLMClientError::invalidURL("ht tp://x"), "无效的 API 地址：ht tp://x", std::nullopt},
        {LLMClientError::invalidURL(""), "无效的 API 地址：", std::nullopt},
        {LLMClientError::httpError(401, "Incorrect API key provided: sk-abcdefgh1234"),
         "请求失败 (401)：Incorrect API key provided: sk-****", 401},
        {LLMClientError::httpError(500, R"({"api_key": "x", "auth": "Bearer abc"})"),
         R"(请求失败 (500)：{"api_key":"****", "auth": "Bearer ****)", 500},  // \S+ takes the closing "}
        {LLMClientError::httpError(0, ""), "请求失败 (0)：", 0},
        {LLMClientError::invalidResponse(), "无效的服务器响应", std::nullopt},
    };
    // Each description is checked both directly and through Error, so the wrapper must give the
    // same text rather than build its own.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.description);
        EXPECT_EQ(Error(c.error).description(), c.description);
        EXPECT_EQ(c.error.statusCode(), c.status);
    }
}

// The debug text is masked before its quotes are escaped: once escaped, a JSON "api_key" member no
// longer looks like one, and logging the debug text through redactSecrets would show its value.
TEST(LLMClientErrorTest, TheStoredMessageStaysAndTheDebugTextIsMaskedBeforeQuoting) {
    // The stored message keeps the raw secrets, and only the description texts mask them, so code
    // that reads HttpError::message sees the unmasked text.
    auto error = LLMClientError::httpError(401, R"({"api_key": "tok_9f86d081884c", "note": "key sk-abcdefgh1234"})");
    ASSERT_NE(error.as<LLMClientError::HttpError>(), nullptr);
    EXPECT_EQ(error.as<LLMClientError::HttpError>()->message,
              R"({"api_key": "tok_9f86d081884c", "note": "key sk-abcdefgh1234"})");
    EXPECT_EQ(
        error.debugDescription(),
        R"(LLMClientError.httpError(statusCode: 401, message: "{\"api_key\":\"****\", \"note\": \"key sk-****\"}"))");
    // Running redactSecrets over the debug text changes nothing, which shows the masking already
    // removed every value it would find.
    EXPECT_EQ(CorvaneLogger::redactSecrets(Error(error).debugDescription()), Error(error).debugDescription());
    EXPECT_EQ(LLMClientError::invalidResponse().debugDescription(), "LLMClientError.invalidResponse");
    EXPECT_EQ(LLMClientError::invalidURL("u").debugDescription(), R"(LLMClientError.invalidURL("u"))");
}

TEST(LLMClientErrorTest, TheApplicationFindsTheStatusInTheDescription) {
    // The pattern needs exactly three digits in parentheses after the prefix, so the "(402)" part
    // of the description must keep that form for the status to be read.
    auto pattern = Regex::compile(R"(请求失败\s*\((\d{3})\))");
    ASSERT_TRUE(pattern);
    auto match = pattern->firstMatch(LLMClientError::httpError(402, "余额不足").description());
    ASSERT_TRUE(match);
    EXPECT_EQ(match->groups[1], "402");
}

TEST(LLMClientErrorTest, OtherErrorCasesDescribeThemselves) {
    TransportError timedOut{TransportError::Kind::timedOut, 28, "Operation timed out"};
    EXPECT_EQ(Error(timedOut).description(), "请求超时。");
    EXPECT_EQ(Error(timedOut).debugDescription(),
              R"(TransportError.timedOut(code: 28, message: "Operation timed out"))");
    EXPECT_EQ(Error(TransportError{TransportError::Kind::other, 60, "SSL certificate problem"}).description(),
              "网络请求失败：SSL certificate problem");
    EXPECT_EQ(Error(TransportError{}).description(), "网络请求失败。");
    EXPECT_EQ(Error(CancellationError{}).description(), "操作已取消");
    EXPECT_EQ(Error(OtherError{"磁盘已满", "std::runtime_error"}).debugDescription(),
              R"(std::runtime_error("磁盘已满"))");
    EXPECT_EQ(Error(OtherError{"x", ""}).debugDescription(), R"(OtherError("x"))");
    // A plain CancellationError and AgentError::cancelled() are unequal Error values, even though
    // both mean cancellation.
    EXPECT_NE(Error(CancellationError{}), Error(AgentError::cancelled()));
}
