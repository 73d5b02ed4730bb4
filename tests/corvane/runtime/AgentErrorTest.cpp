/*
 * Fixes the exact user text and debug text of each agent error case, including empty payloads and
 * payloads with quotes or newlines, and checks that wrapping the case in the general Error keeps
 * both texts. It also covers equality by case and payload, case access through is and as, and how
 * errorFromException turns a thrown ErrorException, a standard exception, a non-exception value or
 * a null pointer into an Error.
 */
#include "corvane/runtime/AgentError.h"

#include <gtest/gtest.h>

#include "corvane/runtime/Error.h"
#include "corvane/runtime/ErrorException.h"

using namespace corvane;

TEST(AgentErrorTest, DescriptionsAreByteExact) {
    struct Case {
        AgentError error;
        const char* description;
        const char* debug;
    };
    // Debug forms quote string payloads and escape them, so a quote and a newline show as \" and
    // \n there, while the user text keeps them raw. A negative step limit is printed exactly as
    // given.
    const Case cases[] = {
        {AgentError::maxStepsExceeded(30), "超出最大步骤限制：30 步", "AgentError.maxStepsExceeded(30)"},
        {AgentError::maxStepsExceeded(-1), "超出最大步骤限制：-1 步", "AgentError.maxStepsExceeded(-1)"},
        {AgentError::llmError("请求失败 (503)：busy"), "LLM 错误：请求失败 (503)：busy",
         R"(AgentError.llmError("请求失败 (503)：busy"))"},
        {AgentError::llmError(""), "LLM 错误：", R"(AgentError.llmError(""))"},
        {AgentError::toolNotFound("icloud_file"), "找不到工具：icloud_file",
         R"(AgentError.toolNotFound("icloud_file"))"},
        {AgentError::toolNotFound(""), "找不到工具：", R"(AgentError.toolNotFound(""))"},
        {AgentError::toolExecutionFailed("x", "y"), "工具 x 执行失败：y",
         R"(AgentError.toolExecutionFailed(toolName: "x", reason: "y"))"},
        {AgentError::toolTimeout("x"), "工具 x 执行超时", R"(AgentError.toolTimeout(toolName: "x"))"},
        {AgentError::invalidResponse("未收到完成信号"), "无效的 LLM 响应：未收到完成信号",
         R"(AgentError.invalidResponse("未收到完成信号"))"},
        {AgentError::invalidResponse("a\"b\n"), "无效的 LLM 响应：a\"b\n", R"(AgentError.invalidResponse("a\"b\n"))"},
        {AgentError::invalidResponse(""), "无效的 LLM 响应：", R"(AgentError.invalidResponse(""))"},
        {AgentError::cancelled(), "Agent 执行被取消", "AgentError.cancelled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.description);
        EXPECT_EQ(c.error.debugDescription(), c.debug);
        Error wrapped = c.error;  // the variant describes itself through its case
        EXPECT_EQ(wrapped.description(), c.description);
        EXPECT_EQ(wrapped.debugDescription(), c.debug);
    }
}

TEST(AgentErrorTest, CasesCompareByPayload) {
    EXPECT_EQ(AgentError::toolTimeout("a"), AgentError::toolTimeout("a"));
    // Two errors compare equal only when both the case and the payload match; the same tool name
    // under a different case is unequal.
    EXPECT_NE(AgentError::toolTimeout("a"), AgentError::toolNotFound("a"));
    EXPECT_TRUE(AgentError::cancelled().is<AgentError::Cancelled>());
    ASSERT_NE(AgentError::maxStepsExceeded(4).as<AgentError::MaxStepsExceeded>(), nullptr);
    EXPECT_EQ(AgentError::maxStepsExceeded(4).as<AgentError::MaxStepsExceeded>()->limit, 4);
    EXPECT_TRUE(Error(AgentError::cancelled()).isAgentCancelled());
    // isAgentCancelled is true for the agent's own cancelled case and false for a general
    // CancellationError.
    EXPECT_FALSE(Error(CancellationError{}).isAgentCancelled());
}

TEST(AgentErrorTest, ExceptionsBecomeErrorValues) {
    // Runs the thrower and converts whatever escapes from it. If the thrower returns normally, a
    // distinct value is returned instead, so no case can pass by accident.
    auto capture = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return errorFromException(std::current_exception());
        }
        return Error(OtherError{"not thrown", ""});
    };
    // An ErrorException converts back to exactly the error it carried.
    EXPECT_EQ(capture([] { throw ErrorException(AgentError::toolTimeout("t")); }), Error(AgentError::toolTimeout("t")));
    auto fromStd = capture([] { throw std::runtime_error("disk full"); });
    EXPECT_EQ(fromStd.description(), "disk full");
    // A standard exception keeps its what() text as the description, and its debug form names the
    // exception type.
    EXPECT_EQ(fromStd.debugDescription(), R"(std::runtime_error("disk full"))");
    // A thrown value that is not an exception and a null exception pointer both fall back to the
    // same unknown-error description.
    EXPECT_EQ(capture([] { throw 42; }).description(), "未知错误");
    EXPECT_EQ(errorFromException(nullptr).description(), "未知错误");
    EXPECT_STREQ(ErrorException(AgentError::cancelled()).what(), "Agent 执行被取消");
}
