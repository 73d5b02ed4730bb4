/*
 * Tests how the platform gateway client picks a stream dialect from the provider identifier and
 * reads SSE payloads in it, running a real PlatformProxyClient against the fixture's loopback
 * server. read() scripts one answer, sends a single user message through a gateway configured with
 * that identifier and returns the drained chunks as text. expectRead() appends the end marker and
 * also requires that reading logs nothing under "llm". The cases cover dialect choice, chat and
 * Responses-style events, detection when the identifier is empty, in-stream errors and recorded
 * vendor transcripts relayed through the gateway.
 */
#include <gtest/gtest.h>

#include "corvane/clients/PlatformProxyClient.h"
#include "corvane/clients/PlatformProxyEventHandler.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/clients/ChunkDrain.h"
#include "tests/support/clients/ChunkText.h"
#include "tests/support/clients/ConversationSample.h"
#include "tests/support/clients/VendorClientFixture.h"
#include "tests/support/clients/VendorFixtures.h"

using namespace corvane;
using namespace corvane::testing;
using Texts = std::vector<std::string>;
using Dialect = PlatformProxyEventHandler::Dialect;

namespace {

// The gateway's answers read through the whole client, against the loopback server.
class GatewayDialectTest : public VendorClientFixture {
protected:
    // Each call enqueues one answer and builds its own gateway, so each case sends exactly one
    // request.
    Texts read(const std::string& providerId, ScriptedResponse answer) {
        server.enqueue(std::move(answer));
        PlatformProxyClient gateway(LLMProviderConfig(LLMProvider::platform, "sk-gw-test-0123456789", server.url("/gw"),
                                                      std::nullopt, providerId),
                                    sleeper, SystemClock::shared());
        const auto result =
            drain(gateway.send({LLMMessage::user("今天的计划是什么？", conversation_sample::kAt)}, {}, {}, nullptr));
        // Requiring an ended stream makes a reader that stops early fail, even when the chunks
        // collected so far match.
        EXPECT_TRUE(result.ended) << providerId;
        return chunkTexts(result.chunks);
    }

    struct Case {
        const char* name;
        const char* providerId;
        std::vector<std::string> payloads;
        Texts chunks;
    };

    // The payloads, ended by "[DONE]", give the chunks, and the gateway's readers log nothing on
    // the way.
    void expectRead(const Case& c) {
        // This capture covers only the current case, unlike the fixture's logs, which span the
        // whole test.
        LogCapture caseLogs;
        auto payloads = c.payloads;
        payloads.push_back("[DONE]");
        EXPECT_EQ(read(c.providerId, ScriptedResponse::events(payloads)), c.chunks) << c.name;
        EXPECT_EQ(caseLogs.messages("llm"), Texts{}) << c.name;
    }
};

// Wraps one tool_calls entry in the chat delta shape
// {"choices":[{"delta":{"tool_calls":[entry]}}]} and serializes it as a payload.
std::string toolDelta(const nlohmann::json& entry) {
    return nlohmann::json{{"choices", {{{"delta", {{"tool_calls", {entry}}}}}}}}.dump();
}

// Identifiers are matched ignoring case but not blanks. Empty means detect per payload, "deepseek"
// gives the reasoning chat dialect, three identifiers give Responses, and anything else gives
// plain chat.
TEST_F(GatewayDialectTest, TheProviderIdentifierChoosesTheDialect) {
    const std::pair<const char*, Dialect> cases[] = {
        {"", Dialect::detected},
        {"ark", Dialect::responses},
        {"ARK", Dialect::responses},
        {"Doubao", Dialect::responses},
        {"volcengine", Dialect::responses},
        {" ark", Dialect::chatCompletions},  // compared without trimming
        {"deepseek", Dialect::reasoningChatCompletions},
        {"DeepSeek", Dialect::reasoningChatCompletions},
        {"openai", Dialect::chatCompletions},
        {"qwen", Dialect::chatCompletions},
    };
    for (const auto& [providerId, dialect] : cases)
        EXPECT_EQ(PlatformProxyEventHandler::dialectFor(providerId), dialect) << providerId;
}

TEST_F(GatewayDialectTest, PayloadsReadInTheirDialect) {
    const std::string thinkingAndContent = R"({"choices":[{"delta":{"reasoning_content":"r","content":"c"}}]})";
    // Notable traces: a text "9" prompt count falls back to input_tokens 5. In the tool case, "{"
    // and "}" join to "{}". The second entry's name "g" replaces "f", and its empty id leads to a
    // generated id. The index-1 entry with an empty name gives no call at all. A completed
    // Responses event repeats the streamed call, so two calls chunks appear.
    const Case cases[] = {
        {"responses by a capitalised identifier",
         "ARK",
         {R"({"type":"response.output_text.delta","delta":"a"})"},
         {"content:a", "done"}},
        {"an identifier with a blank reads chat chunks",
         " ark",
         {R"({"type":"response.output_text.delta","delta":"a"})"},
         {"done"}},
        {"detection: choices make a chat chunk, even on a Responses event",
         "",
         {R"({"type":"response.output_text.delta","delta":"r","choices":[{"delta":{"content":"c"}}]})"},
         {"content:c", "done"}},
        {"detection: a bare usage object goes to the reasoning reader",
         "",
         {R"({"usage":{"prompt_tokens":3,"completion_tokens":4}})"},
         {"usage:3/4", "done"}},
        {"detection: a Responses type",
         "",
         {R"({"type":"response.reasoning_text.delta","delta":"t"})"},
         {"thinking:t", "done"}},
        {"deepseek reads thinking before content",
         "deepseek",
         {thinkingAndContent},
         {"thinking:r", "content:c", "done"}},
        {"other vendors read only the content", "qwen", {thinkingAndContent}, {"content:c", "done"}},
        {"detection with choices reads only the content", "", {thinkingAndContent}, {"content:c", "done"}},
        {"usage: a text count falls back to the other key; zero counts give nothing",
         "openai",
         {R"({"usage":{"prompt_tokens":"9","input_tokens":5,"completion_tokens":2}})",
          R"({"usage":{"prompt_tokens":0,"completion_tokens":0}})"},
         {"usage:5/2", "done"}},
        {"a call without index is call 0; a text id replaces the id, an empty one too",
         "openai",
         {toolDelta({{"id", "a"}, {"function", {{"name", "f"}, {"arguments", "{"}}}}),
          toolDelta({{"id", ""}, {"function", {{"name", "g"}, {"arguments", "}"}}}}),
          toolDelta({{"index", 1}, {"id", "b"}, {"function", {{"name", ""}}}})},
         {"name:0:f", "args:{", "args:}", "calls:call_* g {}", "done"}},
        {"a Responses delta without a text delta gives nothing",
         "ark",
         {R"({"type":"response.function_call_arguments.delta","output_index":0,"delta":5})"},
         {"done"}},
        {"a completed response's calls and the streamed ones: two lists",
         "volcengine",
         {R"({"type":"response.output_item.added","output_index":0,"item":{"type":"function_call","id":"fc_1","call_id":"call_1","name":"f"}})",
          R"({"type":"response.function_call_arguments.delta","output_index":0,"item_id":"fc_1","delta":"{}"})",
          R"({"type":"response.completed","response":{"usage":{"input_tokens":7,"output_tokens":2},)"
          R"("output":[{"type":"function_call","id":"fc_1","call_id":"call_1","name":"f","arguments":"{}"}]}})"},
         {"args:{}", "usage:7/2", "calls:call_1 f {}", "calls:call_1 f {}", "done"}},
        {"detection: both dialects fill one set of calls",
         "",
         {toolDelta({{"index", 0}, {"id", "a"}, {"function", {{"name", "f"}}}}),
          R"({"type":"response.function_call_arguments.delta","output_index":0,"delta":"{}"})"},
         {"name:0:f", "args:{}", "calls:a f {}", "done"}},
        {"what is not a JSON object is skipped", "", {"[1,2]", "not json", R"("text")", "{}"}, {"done"}},
    };
    for (const auto& c : cases) expectRead(c);
}

// The status comes from the error's status, or else a numeric code, or else 500. A missing message
// reads "LLM error", and a string code is prefixed in brackets.
TEST_F(GatewayDialectTest, ErrorsInsideTheStreamAreErrorChunksInEveryDialect) {
    const Case cases[] = {
        {"a chat error object with its status",
         "openai",
         {R"({"error":{"message":"busy","code":"overloaded","status":503}})"},
         {errorChunkText(503, "[overloaded] busy"), "done"}},
        {"the reasoning dialect, without a status",
         "deepseek",
         {R"({"error":{"message":"Service busy","code":"service_unavailable"},"choices":[]})"},
         {errorChunkText(500, "[service_unavailable] Service busy"), "done"}},
        {"detected: an error object with only a numeric code",
         "",
         {R"({"error":{"code":429}})"},
         {errorChunkText(429, "LLM error"), "done"}},
        {"detected: a Responses error event",
         "",
         {R"({"type":"error","code":"rate_limit_exceeded","message":"slow down"})"},
         {errorChunkText(500, "[rate_limit_exceeded] slow down"), "done"}},
        {"a failed response",
         "ark",
         {R"({"type":"response.failed","response":{"error":{"code":"server_error","message":"boom"}}})"},
         {errorChunkText(500, "[server_error] boom"), "done"}},
    };
    for (const auto& c : cases) expectRead(c);
}

TEST_F(GatewayDialectTest, VendorStreamsPassedOnByTheGatewayReadAsTheVendorsOwn) {
    const std::string arkCall =
        R"(calls:call_abc123def456ghi789 icloud_file {"operation":"read","path":"Daily/2026/12/2026-12-12.md"})";
    // The same Responses transcript yields these chunks whether the identifier is "doubao" or
    // empty and detected, including the call listed twice.
    const Texts arkChunks = {"thinking:用户问今天的计划，",
                             "thinking:先读笔记。",
                             "content:我先看看",
                             "content:今天的笔记。",
                             R"(args:{"operation":"read",)",
                             R"(args:"path":"Daily/2026/12/2026-12-12.md"})",
                             "usage:1024/64",
                             arkCall,
                             arkCall,
                             "done"};
    const Texts deepSeekAnswer = {"content:今天有两项安排：", "content:周报和整理笔记。", "usage:1921/26", "done"};
    // Only the reasoning dialect reads the thinking text, so it leads the answer there. Detection
    // reads content only and drops it.
    Texts deepSeekWithThinking = deepSeekAnswer;
    deepSeekWithThinking.insert(deepSeekWithThinking.begin(), "thinking:笔记里有两项。");
    struct Case {
        const char* providerId;
        const char* transcript;
        Texts chunks;
    };
    const Case cases[] = {
        {"doubao", "clients/ark/function-call.sse", arkChunks},
        {"", "clients/ark/function-call.sse", arkChunks},
        {"deepseek", "clients/deepseek/final-answer.sse", deepSeekWithThinking},
        {"", "clients/deepseek/final-answer.sse", deepSeekAnswer},
        {"glm",
         "clients/openai/final-answer.sse",
         {"content:已把写周报", "content:标记为完成。", "usage:501/12", "done"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.providerId, transcript(c.transcript)), c.chunks) << c.providerId << " " << c.transcript;
    // Across every transcript, the fixture's logs stay empty under "llm".
    EXPECT_EQ(logs.messages("llm"), Texts{});
}

}  // namespace
