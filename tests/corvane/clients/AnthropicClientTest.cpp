#include "corvane/clients/AnthropicClient.h"

#include <gtest/gtest.h>

#include "corvane/clients/AnthropicEventHandler.h"
#include "corvane/runtime/LLMClientError.h"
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

constexpr const char* kAnthropicKey = "sk-ant-api03-test-0123456789";

class AnthropicClientTest : public VendorClientFixture {
protected:
    std::shared_ptr<AnthropicClient> client(std::optional<std::string> baseURL = std::nullopt,
                                            std::optional<LLMRetryConfig> retry = std::nullopt) {
        return std::make_shared<AnthropicClient>(
            LLMProviderConfig(LLMProvider::anthropic, kAnthropicKey, baseURL.value_or(server.url()), std::nullopt,
                              std::nullopt, std::nullopt, retry),
            sleeper, corvane::SystemClock::shared());
    }

    DrainedStream send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools = {}, LLMConfig config = {}) {
        return drain(client()->send(std::move(messages), std::move(tools), config, nullptr));
    }
};

TEST_F(AnthropicClientTest, RequestCarriesTheVendorHeadersAndTheGoldenBody) {
    server.enqueue(ScriptedResponse::events({}));
    send(conversation_sample::history(), conversation_sample::tools(), conversation_sample::settings());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), kAnthropicKey);
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_FALSE(request.hasHeader("X-Corvane-SSE-Stream"));
    EXPECT_EQ(json::parse(request.body), clientFixtureJson("clients/anthropic/request.json"));
    EXPECT_EQ(logs.messages("llm").front(), "Anthropic stream start model=claude-3-5-sonnet-20241022");
}

TEST_F(AnthropicClientTest, EndpointGetsTheMessagesPathOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://api.anthropic.com/v1/messages", "https://api.anthropic.com/v1/messages"},
        {"https://proxy.example", "https://proxy.example/v1/messages"},
        {"https://proxy.example//", "https://proxy.example/v1/messages"},
        {"https://proxy.example/anthropic/", "https://proxy.example/anthropic/v1/messages"},
        // The suffix test is exact, so a trailing slash after it repeats the path.
        {"https://proxy.example/v1/messages/", "https://proxy.example/v1/messages/v1/messages"},
    };
    for (const auto& [base, endpoint] : cases) EXPECT_EQ(AnthropicClient::endpointURL(base), endpoint) << base;
}

TEST_F(AnthropicClientTest, BodyLeavesOutWhatIsNotSet) {
    const auto body = AnthropicClient::makeRequestBody(
        {LLMMessage::system("", conversation_sample::kAt), LLMMessage::user("hi", conversation_sample::kAt)}, {}, "m",
        LLMConfig{}, corvane::SystemClock::shared());
    EXPECT_EQ(body, R"({"model":"m","max_tokens":4096,"stream":true,"temperature":0.0,
                       "messages":[{"role":"user","content":"hi"}]})"_json);
}

TEST_F(AnthropicClientTest, RecordedStreamBecomesTheChunksInOrder) {
    server.enqueue(transcript("clients/anthropic/tool-use.sse"));
    const auto result = send({LLMMessage::user("今天的计划是什么？", conversation_sample::kAt)});

    EXPECT_EQ(
        chunkTexts(result.chunks),
        (Texts{
            "usage:1204/3", "content:我先看看", "content:今天的笔记。", "name:0:icloud_file",
            R"(args:{"operation": "re)", R"(args:ad", "path": "Daily/2026/12/2026-12-12.md"})", "usage:0/55",
            R"(calls:toolu_01T1x1fJ34qAmk2tNTrN7Up6 icloud_file {"operation": "read", "path": "Daily/2026/12/2026-12-12.md"})",
            "done"}));
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_TRUE(logged("toolCalls: [icloud_file]"));
}

TEST_F(AnthropicClientTest, EventEdgeCases) {
    const auto start = [](const char* id, const char* name, const char* input = R"({})") {
        json block = {{"type", "tool_use"}, {"id", id}, {"input", json::parse(input)}};
        if (name) block["name"] = name;
        return json{{"type", "content_block_start"}, {"index", 0}, {"content_block", block}}.dump();
    };
    const auto inputJson = [](const char* fragment) {
        return json{{"type", "content_block_delta"},
                    {"delta", {{"type", "input_json_delta"}, {"partial_json", fragment}}}}
            .dump();
    };
    struct Case {
        const char* name;
        std::vector<std::string> payloads;
        Texts chunks;
    };
    const Case cases[] = {
        {"text only ends without a tool-call chunk",
         {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"好"}})",
          R"({"type":"content_block_delta","delta":{"type":"text_delta","text":""}})"},
         {"content:好", "done"}},
        {"a fragment before any tool use is lost", {inputJson("{}")}, {"done"}},
        {"fragments go to the call that started last",
         {start("a", "first"), start("b", "second"), inputJson(R"({"x":)"), inputJson("1}")},
         {"name:0:first", "name:1:second", R"(args:{"x":)", "args:1}", "calls:a first {}|b second {\"x\":1}", "done"}},
        {"the start's input stands when no fragment came",
         {start("a", "f", R"({"k":"v"})"), inputJson("")},
         {"name:0:f", R"(calls:a f {"k":"v"})", "done"}},
        {"a nameless call takes its fragments and is dropped",
         {start("a", nullptr), inputJson("{}")},
         {"args:{}", "done"}},
        {"an empty id is generated", {start("", "f")}, {"name:0:f", "calls:call_* f {}", "done"}},
        {"usage is counted once although the counts are cumulative",
         {R"({"type":"message_start","message":{"usage":{"input_tokens":10,"output_tokens":1}}})",
          R"({"type":"message_delta","usage":{"output_tokens":7}})",
          R"({"type":"message_delta","usage":{"input_tokens":10,"output_tokens":9}})"},
         {"usage:10/1", "usage:0/6", "usage:0/2", "done"}},
        {"zero counts give nothing",
         {R"({"type":"message_start","message":{"usage":{"input_tokens":0,"output_tokens":0}}})",
          R"({"type":"message_delta","usage":{}})"},
         {"done"}},
        {"thinking, pings, unknown and broken events are skipped",
         {R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hmm"}})", R"({"type":"ping"})",
          R"({"type":"message_end","message":{"usage":{"input_tokens":5}}})", "not json", R"([1,2])",
          R"({"type":"content_block_start","content_block":{"type":"text","text":"x"}})"},
         {"done"}},
        {"an error event is an error chunk with the vendor's status",
         {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
          R"({"type":"error","error":{"type":"mystery_error","message":"odd"}})", R"({"type":"error","error":{}})"},
         {errorChunkText(529, "[overloaded_error] Overloaded"), errorChunkText(500, "[mystery_error] odd"),
          errorChunkText(500, "LLM error"), "done"}},
    };
    for (const auto& c : cases) EXPECT_EQ(readEvents(AnthropicEventHandler::factory(), c.payloads), c.chunks) << c.name;
}

TEST_F(AnthropicClientTest, FailingAnswersEndTheStreamInOneOfTwoShapes) {
    struct Case {
        int status;
        std::string body;
        std::string message;
        bool errorChunk;  // retryable statuses take the error exit; the others end the stream directly
    };
    const Case cases[] = {
        {400, R"({"type":"error","error":{"type":"invalid_request_error","message":"max_tokens: too large"}})",
         "[invalid_request_error] max_tokens: too large", false},
        {403, R"({"error":{"message":"no access"}})", "no access", false},
        {404, R"({"error":{"type":"not_found_error","message":""}})",
         R"({"error":{"type":"not_found_error","message":""}})", false},
        {400, "", "", false},
        {503, "\xff\xfe broken", "HTTP 503", true},
        {529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
         "[overloaded_error] Overloaded", true},
    };
    for (const auto& c : cases) {
        server.enqueue(ScriptedResponse::failure(c.status, c.body));
        const auto result = send({LLMMessage::user("hi", conversation_sample::kAt)});
        const Error expected = LLMClientError::httpError(c.status, c.message);
        EXPECT_EQ(result.error, expected) << c.body;
        EXPECT_EQ(chunkTexts(result.chunks), c.errorChunk ? Texts{chunkText(LLMStreamChunk::error(expected))} : Texts{})
            << c.body;
    }
}

TEST_F(AnthropicClientTest, AnErrorEventMidAnswerFailsTheRequest) {
    server.enqueue(transcript("clients/anthropic/overloaded-mid-answer.sse"));
    const auto result = send({LLMMessage::user("hi", conversation_sample::kAt)});
    EXPECT_EQ(chunkTexts(result.chunks),
              (Texts{"usage:88/1", "content:今天", errorChunkText(529, "[overloaded_error] Overloaded"), "done"}));
    EXPECT_TRUE(logged("API error in stream: [overloaded_error] Overloaded"));
}

// A tool_use input nested tens of thousands deep parses, but dumping it as the call's arguments
// would recurse once per level on the transport thread: the event is refused and ends the stream.
TEST_F(AnthropicClientTest, AToolUseInputNestedTooDeepEndsTheStreamWithAnError) {
    const std::string deep = std::string(80'000, '[') + std::string(80'000, ']');
    server.enqueue(ScriptedResponse::events({
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"好的"}})",
        R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_1","name":"search",)"
        R"("input":{"q":)" +
            deep + "}}}",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"never read"}})",
    }));
    const auto result = send({LLMMessage::user("hi", conversation_sample::kAt)});
    EXPECT_EQ(chunkTexts(result.chunks),
              (Texts{"content:好的", chunkText(LLMStreamChunk::error(LLMClientError::invalidResponse()))}));
    EXPECT_EQ(result.error, Error(LLMClientError::invalidResponse()));
}

TEST_F(AnthropicClientTest, AgentRunnerCompletesAToolRoundTrip) {
    const auto run = runToolRoundTrip(client(), server, transcript("clients/anthropic/tool-use.sse"),
                                      transcript("clients/anthropic/final-answer.sse"));
    expectCompletedRoundTrip(run, "今天有两项安排：周报和整理笔记。",
                             "clients/anthropic/round-trip-second-request.json");
}

// The vendor's first event carries the input token count; a connection lost right after it has
// shown the user nothing, so the request is sent again like on any other vendor.
TEST_F(AnthropicClientTest, AConnectionLostRightAfterTheMessageStartIsSentAgain) {
    ScriptedResponse dropped;
    dropped.parts = {
        "event: message_start\ndata: "
        R"({"type":"message_start","message":{"id":"msg_1","usage":{"input_tokens":88,"output_tokens":1}}})"
        "\n\n"};
    dropped.dropAfterParts = true;
    server.enqueue(dropped);
    server.enqueue(transcript("clients/anthropic/final-answer.sse"));

    const auto result = drain(client(std::nullopt, LLMRetryConfig::defaultConfig())
                                  ->send({LLMMessage::user("hi", conversation_sample::kAt)}, {}, {}, nullptr));

    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(sleeper.delays(), std::vector<double>{1});
    const auto texts = chunkTexts(result.chunks);
    EXPECT_EQ(texts.front(), "usage:88/1");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "content:今天有两项安排："), 1) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts.back(), "done");
}

// libcurl drops only "Authorization" when a redirect leaves the host; the key header would follow.
// A redirect to another origin is refused, and the other server never hears of the request.
TEST_F(AnthropicClientTest, ARedirectToAnotherOriginIsRefusedBeforeTheKeyLeaves) {
    LoopbackSseServer elsewhere;
    elsewhere.enqueue(transcript("clients/anthropic/final-answer.sse"));
    ScriptedResponse moved;
    moved.status = 307;
    moved.headers = {{"Location", elsewhere.url("/v1/messages")}};
    server.enqueue(moved);

    const auto result = send({LLMMessage::user("hi", conversation_sample::kAt)});

    EXPECT_TRUE(elsewhere.requests().empty());
    ASSERT_TRUE(result.error && result.error->as<TransportError>());
    EXPECT_EQ(result.error->description(), "网络请求失败：服务器要求把请求转到另一个地址（http://127.0.0.1:" +
                                               std::to_string(elsewhere.port()) + "），为保护密钥未跟随");
}

}  // namespace
