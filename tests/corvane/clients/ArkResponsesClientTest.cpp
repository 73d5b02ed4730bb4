/*
 * Tests the Ark responses client against a scripted loopback server, and its event handler against
 * raw SSE payloads. The fixture builds a client pointed at the server with a fixed key and model,
 * and send drains the resulting stream into chunks, an error and an ended flag. The tests compare
 * the request with a stored golden JSON body and check that no request goes out without a model.
 * They map each event shape to the chunk texts and log lines the handler yields, turn failing HTTP
 * answers into errors carrying the vendor's code and message, and run a full tool round trip
 * through the agent runner.
 */
#include "corvane/clients/ArkResponsesClient.h"

#include <gtest/gtest.h>

#include "corvane/clients/ArkResponsesEventHandler.h"
#include "corvane/runtime/LLMClientError.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/clients/ChunkDrain.h"
#include "tests/support/clients/ChunkText.h"
#include "tests/support/clients/ConversationSample.h"
#include "tests/support/clients/EventHandlerHarness.h"
#include "tests/support/clients/ToolRoundTrip.h"
#include "tests/support/clients/VendorClientFixture.h"
#include "tests/support/clients/VendorFixtures.h"

using namespace corvane;
using namespace corvane::testing;
using Texts = std::vector<std::string>;
using nlohmann::json;

namespace {

constexpr const char* kArkKey = "ark-test-0123456789";
constexpr const char* kModel = "doubao-seed-1-6-251015";

class ArkResponsesClientTest : public VendorClientFixture {
protected:
    // Passing std::nullopt builds a client with no configured model; the default uses kModel, and
    // the sleeper comes from the fixture.
    std::shared_ptr<ArkResponsesClient> client(std::optional<std::string> model = kModel) {
        return std::make_shared<ArkResponsesClient>(
            LLMProviderConfig(LLMProvider::ark, kArkKey, server.url("/api/v3/responses"), std::move(model)), sleeper,
            corvane::SystemClock::shared());
    }

    // Sends with an empty tool list and a null final argument, then drains until the stream ends,
    // so the result holds every chunk and any error.
    DrainedStream send(std::vector<LLMMessage> messages, LLMConfig config = {}) {
        return drain(client()->send(std::move(messages), {}, config, nullptr));
    }
};

TEST_F(ArkResponsesClientTest, RequestSendsEachCallBeforeItsOutputInTheGoldenBody) {
    // An empty event script is enough here: only the request the server recorded is inspected, not
    // the reply.
    server.enqueue(ScriptedResponse::events({}));
    drain(client()->send(conversation_sample::history(), conversation_sample::tools(), conversation_sample::settings(),
                         nullptr));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/v3/responses");
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kArkKey);
    // Comparing parsed JSON rather than raw strings makes key order and whitespace irrelevant.
    EXPECT_EQ(json::parse(requests[0].body), clientFixtureJson("clients/ark/request.json"));
    EXPECT_TRUE(logged(std::string("ark stream start model=") + kModel));
}

TEST_F(ArkResponsesClientTest, WithoutAModelNothingIsSent) {
    LLMConfig emptyModel;
    emptyModel.model = "";
    // Both cases must fail before any network I/O; the first shows that an empty per-request model
    // overrides the configured one instead of falling back to it.
    const std::pair<std::shared_ptr<ArkResponsesClient>, LLMConfig> cases[] = {
        {client(), emptyModel},               // an empty request model wins over the configured one
        {client(std::nullopt), LLMConfig{}},  // no model anywhere
    };
    for (const auto& [arkClient, config] : cases) {
        const auto result =
            drain(arkClient->send({LLMMessage::user("hi", conversation_sample::kAt)}, {}, config, nullptr));
        EXPECT_TRUE(result.ended);
        EXPECT_TRUE(result.chunks.empty());
        // The error carries status 0 because no request was made, so there is no HTTP status to
        // report.
        EXPECT_EQ(result.error, Error(LLMClientError::httpError(0, "Ark 需指定 model")));
    }
    EXPECT_TRUE(server.requests().empty());
    // The start line is still logged once per attempt, with nothing after the equals sign.
    EXPECT_EQ(logs.messages("llm"), (Texts{"ark stream start model=", "ark stream start model="}));
}

TEST_F(ArkResponsesClientTest, BodyLeavesOutWhatIsNotSet) {
    // makeRequestBody is static, so the body is checked without a server; with no tools and an
    // empty config only model, stream, temperature and input appear.
    EXPECT_EQ(ArkResponsesClient::makeRequestBody({LLMMessage::user("hi", conversation_sample::kAt)}, {}, "m", {},
                                                  corvane::SystemClock::shared()),
              R"({"model":"m","stream":true,"temperature":0.0,
                  "input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}]}]})"_json);
}

TEST_F(ArkResponsesClientTest, RecordedStreamBecomesTheChunksInOrder) {
    server.enqueue(transcript("clients/ark/function-call.sse"));
    const auto result = send({LLMMessage::user("今天的计划是什么？", conversation_sample::kAt)});
    const std::string calls =
        R"(calls:call_abc123def456ghi789 icloud_file {"operation":"read","path":"Daily/2026/12/2026-12-12.md"})";
    // The completed response lists the call and so do the streamed events: two lists, one call id.
    EXPECT_EQ(chunkTexts(result.chunks),
              (Texts{"thinking:用户问今天的计划，", "thinking:先读笔记。", "content:我先看看", "content:今天的笔记。",
                     R"(args:{"operation":"read",)", R"(args:"path":"Daily/2026/12/2026-12-12.md"})", "usage:1024/64",
                     calls, calls, "done"}));
    // An event the handler does not recognise logs a line starting with unhandled, so the recorded
    // transcript must be fully covered.
    for (const auto& line : logs.messages("llm")) EXPECT_FALSE(line.starts_with("unhandled")) << line;
}

TEST_F(ArkResponsesClientTest, EventEdgeCases) {
    // Builds a response.output_item.added payload announcing a function call at an output index; a
    // null callId leaves the call_id key out, so the item id has to serve as the call's name.
    const auto added = [](int index, const char* callId, const char* id, const char* name) {
        json item = {{"type", "function_call"}, {"id", id}, {"name", name}};
        if (callId) item["call_id"] = callId;
        return json{{"type", "response.output_item.added"}, {"output_index", index}, {"item", item}}.dump();
    };
    // Builds an arguments delta payload keyed by both output index and item id.
    const auto delta = [](int index, const char* itemId, const char* text) {
        return json{{"type", "response.function_call_arguments.delta"},
                    {"output_index", index},
                    {"item_id", itemId},
                    {"delta", text}}
            .dump();
    };
    struct Case {
        const char* name;
        std::vector<std::string> payloads;
        Texts chunks;
        Texts logs;
    };
    // Each case feeds its payloads to a fresh handler in order and expects exactly the listed
    // chunk texts and then exactly the listed llm log lines; every case's chunks end with done.
    const Case cases[] = {
        {"a call keeps its call id while the events name the item",
         {added(0, "call_x", "fc_1", "f"), delta(0, "fc_1", "{}"),
          R"({"type":"response.function_call_arguments.done","output_index":0,"item_id":"fc_1","arguments":"{\"a\":1}"})"},
         {"args:{}", R"(calls:call_x f {"a":1})", "done"},
         {}},
        {"without a call id the item id names it",
         {added(0, nullptr, "fc_1", "f"), R"({"type":"response.function_call_arguments_done","output_index":0})"},
         {"calls:fc_1 f ", "done"},
         {}},
        {"a delta for an unannounced index gives a call without a name, dropped at the end",
         {delta(3, "fc_9", "{}")},
         {"args:{}", "done"},
         {}},
        {"a done event without arguments empties them; without any id one is made",
         {delta(0, "", "{\"partial\":"),
          R"({"type":"response.function_call_arguments.done","output_index":0,"name":"f"})"},
         {R"(args:{"partial":)", "calls:call_* f ", "done"},
         {}},
        {"a delta event without a text delta is unhandled",
         {R"({"type":"response.function_call_arguments.delta","output_index":0,"delta":5})"},
         {"done"},
         {"unhandled Ark SSE event type: response.function_call_arguments.delta"}},
        {"other items, completions without a response and zero usage give nothing",
         {R"({"type":"response.output_item.added","item":{"type":"message"}})", R"({"type":"response.completed"})",
          R"({"type":"response.completed","response":{"usage":{"input_tokens":0,"output_tokens":0},"output":[]}})",
          R"({"type":"response.in_progress"})"},
         {"done"},
         {}},
        {"reasoning and text deltas of every spelling",
         {R"({"type":"response.reasoning_text.delta","delta":"a"})",
          R"({"type":"response.output_reasoning.delta","delta":"b"})",
          R"({"type":"response.reasoning.delta","delta":"c"})", R"({"type":"response.output_text.delta","delta":"d"})",
          R"({"type":"response.output_text.delta","delta":""})"},
         {"thinking:a", "thinking:b", "thinking:c", "content:d", "done"},
         {}},
        {"an events list is read element by element; an empty one ends the payload",
         {R"({"events":[{"type":"x","content":[{"type":"output_reasoning","text":"r"},{"type":"input_text","text":"i"},
                                                {"type":"image","text":"no"}]},
                        {"type":"response.reasoning.delta","delta":"t"},
                        {"type":"response.function_call_arguments.delta","output_index":1,"item_id":"fc","delta":"{}"},
                        {"type":"message.delta","delta":"m"}]})",
          R"({"events":[],"choices":[{"delta":{"content":"never read"}}]})"},
         {"thinking:r", "content:i", "thinking:t", "args:{}", "content:m", "done"},
         {}},
        {"the chat-completions fallback, then an unhandled tool type is logged",
         {R"({"type":"tool.delta","choices":[{"delta":{"content":"c","tool_calls":[
              {"index":0,"id":"t1","function":{"name":"a","arguments":"{"}},
              {"index":0,"function":{"name":"b","arguments":"}"}}]}}]})"},
         {"content:c", "name:0:a", "args:{", "args:}", "calls:t1 b {}", "done"},
         {"unhandled Ark SSE event type: tool.delta"}},
        {"a completed response's calls are named by their call ids",
         {R"({"type":"response.completed","response":{"usage":{"input_tokens":7},"output":[
              {"type":"function_call","id":"fc_1","call_id":"call_1","name":"f","arguments":"{}"},
              {"type":"function_call","id":"fc_2","name":"g"},
              {"type":"function_call","arguments":"{}"},
              {"type":"message","content":[]}]}})"},
         {"usage:7/0", "calls:call_1 f {}|fc_2 g ", "done"},
         {"toolCalls: [f, g]"}},
        {"errors inside the stream are error chunks",
         {R"({"type":"error","code":"rate_limit_exceeded","message":"slow down","param":null,"sequence_number":4})",
          R"({"type":"response.failed","response":{"status":"failed","error":{"code":"server_error","message":"boom"}}})",
          R"({"type":"response.failed","response":{"status":"failed"}})",
          R"({"error":{"code":"InvalidParameter","message":"bad input","status":400}})"},
         {errorChunkText(500, "[rate_limit_exceeded] slow down"), errorChunkText(500, "[server_error] boom"),
          errorChunkText(500, "LLM error"), errorChunkText(400, "[InvalidParameter] bad input"), "done"},
         {"API error in stream: [rate_limit_exceeded] slow down", "API error in stream: [server_error] boom",
          "API error in stream: LLM error", "API error in stream: [InvalidParameter] bad input"}},
    };
    for (const auto& c : cases) {
        // A capture per case keeps one case's log lines out of the next case's comparison.
        LogCapture caseLogs;
        EXPECT_EQ(readEvents(ArkResponsesEventHandler::factory(), c.payloads), c.chunks) << c.name;
        EXPECT_EQ(caseLogs.messages("llm"), c.logs) << c.name;
    }
}

TEST_F(ArkResponsesClientTest, FailingAnswersCarryTheVendorsCodeAndMessage) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // A body in the vendor error shape gives [code] message, or just the message when there is no
    // code; plain text passes through unchanged; a body that is not valid UTF-8 falls back to HTTP
    // and the status.
    const Case cases[] = {
        {400,
         R"({"error":{"code":"InvalidParameter","message":"model is required","param":"model","type":"BadRequest"}})",
         "[InvalidParameter] model is required"},
        {401, R"({"error":{"message":"The API key is invalid"}})", "The API key is invalid"},
        {404, "not found", "not found"},
        {403, "\xff\xfe", "HTTP 403"},
    };
    for (const auto& c : cases) {
        // Each case queues one failing answer and sends through a fresh client; no chunk may be
        // emitted before the error.
        server.enqueue(ScriptedResponse::failure(c.status, c.body));
        const auto result = send({LLMMessage::user("hi", conversation_sample::kAt)});
        EXPECT_EQ(result.error, Error(LLMClientError::httpError(c.status, c.message))) << c.body;
        EXPECT_TRUE(result.chunks.empty());
    }
}

TEST_F(ArkResponsesClientTest, AgentRunnerCompletesAToolRoundTrip) {
    // The first transcript makes the model ask for a tool call and the second gives the final
    // answer; the second request body is checked against its golden file.
    const auto run = runToolRoundTrip(client(), server, transcript("clients/ark/function-call.sse"),
                                      transcript("clients/ark/final-answer.sse"));
    expectCompletedRoundTrip(run, "今天有两项安排：周报和整理笔记。", "clients/ark/round-trip-second-request.json");
}

}  // namespace
