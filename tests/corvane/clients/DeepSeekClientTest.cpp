/*
 * Tests the DeepSeek client against the fixture's loopback server and through its static builders.
 * The tests cover the request headers and body, the endpoint rewrite onto the vendor's beta path,
 * thinking options, strict tool schemas, how the event handler turns payloads into chunks, HTTP
 * failure messages and a full agent tool round trip. The fixture's server records each request and
 * replays scripted or recorded SSE answers. client() builds a fresh client aimed at that server,
 * and send() drains its stream into chunks plus an optional error. Static helpers such as
 * makeRequestBody, thinkingOptions and makeToolDefinition are called directly, with no network
 * involved.
 */
#include "corvane/clients/DeepSeekClient.h"

#include <gtest/gtest.h>

#include "corvane/clients/DeepSeekEventHandler.h"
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

// Serves as the provider key when the client is built, and is compared verbatim with the
// Authorization header in the first test.
constexpr const char* kDeepSeekKey = "sk-deepseek-test-0123456789";

// Builds the top-level object schema handed to makeToolDefinition. A nullopt required list makes
// every property optional before the strict rewrite.
JSONSchemaObject schemaOf(JSONSchemaProperties properties, std::optional<std::vector<std::string>> required) {
    return JSONSchemaObject{"object", std::move(properties), std::move(required)};
}

// The strict "parameters" of a one-tool definition.
json strictParameters(const JSONSchemaObject& schema) {
    // Wraps the schema in a tool named "t" with description "d" and returns only the rewritten
    // parameters, so each case compares just the schema rewrite.
    return DeepSeekClient::makeToolDefinition(LLMToolSpec({"t", "d", schema}))["function"]["parameters"];
}

// The fixture supplies the recording server, the sleeper, the captured logs with logged(),
// transcript() for recorded answers and drain().
class DeepSeekClientTest : public VendorClientFixture {
protected:
    // A new client is built on each call, so cases share no client state. The loopback host is not
    // the vendor host, so the URL is kept as given; betaEndpointURL only moves vendor-host URLs.
    std::shared_ptr<DeepSeekClient> client() {
        return std::make_shared<DeepSeekClient>(
            LLMProviderConfig(LLMProvider::deepseek, kDeepSeekKey, server.url("/v1/chat/completions")), sleeper,
            corvane::SystemClock::shared());
    }

    // Tools and config default to empty, which exercises the client's own defaults unless a test
    // passes them.
    DrainedStream send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools = {}, LLMConfig config = {}) {
        return drain(client()->send(std::move(messages), std::move(tools), config, nullptr));
    }
};

// A lone "[DONE]" event is enough to end the stream, because this test only inspects what was
// sent. The body is compared as parsed JSON, so key order and spacing do not matter.
TEST_F(DeepSeekClientTest, RequestCarriesBearerAuthAndTheGoldenBody) {
    server.enqueue(ScriptedResponse::events({"[DONE]"}));
    send(conversation_sample::history(), conversation_sample::tools(), conversation_sample::settings());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");  // another host: no beta path
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kDeepSeekKey);
    EXPECT_EQ(requests[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(json::parse(requests[0].body), clientFixtureJson("clients/deepseek/request.json"));
    EXPECT_TRUE(logged("DeepSeek stream start model=deepseek-v4-flash"));
    EXPECT_TRUE(logged("DeepSeek strict mode enabled for tools: [icloud_file,search]"));
}

// Traced cases: a URL on the vendor host gets "/beta" inserted after the host. A bare host, with
// or without a trailing slash, gets "/beta/v1/chat/completions". A URL already under "/beta" is
// kept. Other hosts are kept as they are, except that a base not ending in the chat path gets
// "/v1/chat/completions" appended, even after an existing "/v1".
TEST_F(DeepSeekClientTest, BaseURLsOnTheVendorHostMoveToTheBetaPath) {
    const std::pair<std::string, std::string> cases[] = {
        {LLMProviderConfig::defaultBaseURL(LLMProvider::deepseek), "https://api.deepseek.com/beta/chat/completions"},
        {"https://api.deepseek.com/v1/chat/completions", "https://api.deepseek.com/beta/v1/chat/completions"},
        {"https://api.deepseek.com", "https://api.deepseek.com/beta/v1/chat/completions"},
        {"https://api.deepseek.com/", "https://api.deepseek.com/beta/v1/chat/completions"},
        {"https://api.deepseek.com/beta/chat/completions", "https://api.deepseek.com/beta/chat/completions"},
        {"https://relay.example/deepseek/chat/completions", "https://relay.example/deepseek/chat/completions"},
        {"https://relay.example/v1", "https://relay.example/v1/v1/chat/completions"},
    };
    // Streaming the base into the failure message names the failing case.
    for (const auto& [base, endpoint] : cases) EXPECT_EQ(DeepSeekClient::betaEndpointURL(base), endpoint) << base;
}

// For the v4 models, false gives "disabled" and drops the effort even when it is "max". Enabled or
// unset gives "enabled" plus an effort. The effort is matched ignoring case ("MAX" becomes "max"),
// and anything else, including "medium" or none, becomes "high". The reasoner model, whose name is
// also matched ignoring case, gets no thinking field and still gets an effort when thinking is
// false.
TEST_F(DeepSeekClientTest, ThinkingOptionsFollowTheModelAndTheSettings) {
    struct Case {
        const char* model;
        std::optional<bool> enabled;
        std::optional<std::string> effort;
        json options;
    };
    const Case cases[] = {
        {"deepseek-v4-flash", false, "max", R"({"thinking":{"type":"disabled"}})"_json},
        {"deepseek-v4-flash", true, std::nullopt, R"({"thinking":{"type":"enabled"},"reasoning_effort":"high"})"_json},
        {"deepseek-v4-pro", std::nullopt, "MAX", R"({"thinking":{"type":"enabled"},"reasoning_effort":"max"})"_json},
        {"deepseek-v4-pro", true, "medium", R"({"thinking":{"type":"enabled"},"reasoning_effort":"high"})"_json},
        {"DeepSeek-Reasoner", false, std::nullopt, R"({"reasoning_effort":"high"})"_json},
        {"deepseek-reasoner", true, "max", R"({"reasoning_effort":"max"})"_json},
    };
    for (const auto& c : cases) {
        LLMConfig config;
        config.thinkingEnabled = c.enabled;
        config.thinkingEffort = c.effort;
        EXPECT_EQ(DeepSeekClient::thinkingOptions(c.model, config), c.options) << c.model;
    }
}

TEST_F(DeepSeekClientTest, ReasoningGoesBackWithEveryToolCallInThinkingMode) {
    // The vendor rejects the turn after a tool call in thinking mode unless each assistant turn
    // with calls carries its reasoning text, even an empty one.
    struct Case {
        const char* model;
        std::optional<bool> thinking;
        bool emptyReasoningSent;
    };
    // Reasoning is attached whenever thinking is on, either by default or explicitly, and always
    // for the reasoner model. Only v4-flash with thinking explicitly false leaves it out.
    const Case cases[] = {
        {"deepseek-v4-flash", std::nullopt, true},
        {"deepseek-v4-flash", true, true},
        {"deepseek-reasoner", false, true},
        {"deepseek-v4-flash", false, false},
    };
    for (const auto& c : cases) {
        LLMConfig config;
        config.thinkingEnabled = c.thinking;
        const auto messages = DeepSeekClient::makeRequestBody(conversation_sample::history(), {}, c.model, config,
                                                              corvane::SystemClock::shared())["messages"];
        // In the sample history, index 2 is an assistant turn whose reasoning text is non-empty;
        // it is sent in every case, including when thinking is off.
        EXPECT_EQ(messages[2]["reasoning_content"], "用户问今天的计划，先读笔记。") << c.model;
        // Index 6 is an assistant turn with calls whose reasoning is empty, so only the presence
        // of the key tells the cases apart.
        EXPECT_EQ(messages[6].contains("reasoning_content"), c.emptyReasoningSent) << c.model;
    }
}

// An empty config yields stream true, max_tokens 32000, temperature 0.0, thinking enabled and
// effort "high". With no tools, the body has no tools key.
TEST_F(DeepSeekClientTest, BodyDefaultsAndNoToolsWithoutTools) {
    const auto body = DeepSeekClient::makeRequestBody({LLMMessage::user("hi", conversation_sample::kAt)}, {}, "m", {},
                                                      corvane::SystemClock::shared());
    EXPECT_EQ(body, R"({"model":"m","messages":[{"role":"user","content":"hi"}],"stream":true,"max_tokens":32000,
                       "temperature":0.0,"thinking":{"type":"enabled"},"reasoning_effort":"high"})"_json);
    // The strict-mode log line appears only when tools are sent.
    for (const auto& line : logs.messages("llm")) EXPECT_FALSE(line.starts_with("DeepSeek strict mode")) << line;
}

TEST_F(DeepSeekClientTest, StrictSchemasRequireEveryPropertyAndLetOptionalOnesBeNull) {
    using P = JSONSchemaProperty;
    struct Case {
        const char* name;
        JSONSchemaObject schema;
        json parameters;
    };
    // Example from the first case: "path" is required and "mode" is not. "mode" becomes anyOf
    // string or null, and required becomes ["mode","path"] in sorted order. The remaining cases
    // show the exceptions: enumerations, property-less objects sent as text, arrays and nested
    // objects.
    const Case cases[] = {
        {"optional names become nullable and every name is required, sorted",
         schemaOf({{"path", P{"string", "where"}}, {"mode", P{"string"}}}, std::vector<std::string>{"path"}),
         R"({"type":"object","properties":{"path":{"description":"where","type":"string"},
             "mode":{"anyOf":[{"type":"string"},{"type":"null"}]}},
             "required":["mode","path"],"additionalProperties":false})"_json},
        {"an optional string enumeration accepts the empty text",
         schemaOf({{"a", P{"string", std::nullopt, std::vector<std::string>{"x", "y"}}},
                   {"b", P{"string", std::nullopt, std::vector<std::string>{"", "z"}}},
                   {"c", P{"integer", std::nullopt, std::vector<std::string>{"1", "2"}}}},
                  std::nullopt),
         R"({"type":"object","properties":{"a":{"type":"string","enum":["x","y",""]},
             "b":{"type":"string","enum":["","z"]},"c":{"type":"integer","enum":["1","2"]}},
             "required":["a","b","c"],"additionalProperties":false})"_json},
        {"an object without properties travels as JSON text",
         schemaOf({{"opt", P{"object", "extra"}}, {"req", P{"object", "meta"}}}, std::vector<std::string>{"req"}),
         R"({"type":"object","properties":{
             "opt":{"anyOf":[{"type":"string"},{"type":"null"}],"description":"extra（JSON 对象字符串）"},
             "req":{"type":"string","description":"meta（JSON 对象字符串）"}},
             "required":["opt","req"],"additionalProperties":false})"_json},
        {"arrays keep their item type; the description of a nullable one goes inside",
         schemaOf({{"tags", P{"array", "labels", std::nullopt, JSONSchemaItems{"string"}}},
                   {"raw", P{"array"}},
                   {"ids", P{"array", std::nullopt, std::nullopt, JSONSchemaItems{"integer"}}}},
                  std::vector<std::string>{"ids"}),
         R"({"type":"object","properties":{
             "tags":{"anyOf":[{"type":"array","items":{"type":"string"},"description":"labels"},{"type":"null"}]},
             "raw":{"type":"array"},
             "ids":{"type":"array","items":{"type":"integer"}}},
             "required":["ids","raw","tags"],"additionalProperties":false})"_json},
        {"nested objects are rewritten at any depth",
         schemaOf({{"filter", P{"object", "narrow", std::nullopt, std::nullopt,
                                JSONSchemaProperties{{"tag", P{"string"}}, {"since", P{"string"}}},
                                std::vector<std::string>{"tag"}}}},
                  std::vector<std::string>{}),
         R"({"type":"object","properties":{"filter":{"description":"narrow","anyOf":[
               {"type":"object","description":"narrow","additionalProperties":false,"required":["since","tag"],
                "properties":{"tag":{"type":"string"},"since":{"anyOf":[{"type":"string"},{"type":"null"}]}}},
               {"type":"null"}]}},
             "required":["filter"],"additionalProperties":false})"_json},
        {"a schema without properties", JSONSchemaObject{"object", std::nullopt, std::nullopt, "nothing to pass"},
         R"({"type":"object","description":"nothing to pass","required":[],"additionalProperties":false})"_json},
    };
    for (const auto& c : cases) EXPECT_EQ(strictParameters(c.schema), c.parameters) << c.name;

    // Even a schema with no properties gets an empty required list, additionalProperties false and
    // "strict": true on the function.
    EXPECT_EQ(DeepSeekClient::makeToolDefinition(LLMToolSpec({"t", "does t", JSONSchemaObject{"object"}})),
              R"({"type":"function","function":{"name":"t","description":"does t","strict":true,
                  "parameters":{"type":"object","required":[],"additionalProperties":false}}})"_json);
}

// Each streamed delta becomes its own chunk, in this order: thinking, content, the tool name with
// its index, argument fragments exactly as they arrived, usage, then the assembled call, whose
// arguments are the fragments joined, and finally done.
TEST_F(DeepSeekClientTest, RecordedStreamBecomesTheChunksInOrder) {
    server.enqueue(transcript("sse/chat-completions-tool-call.txt"));
    const auto result = send({LLMMessage::user("今天的计划是什么？", conversation_sample::kAt)});
    EXPECT_EQ(
        chunkTexts(result.chunks),
        (Texts{"thinking:用户想知道", "thinking:今天的计划", "thinking:，我先读取", "thinking:今日笔记", "thinking:。",
               "content:好的", "content:，我来", "content:看看 ", "content:Daily/2026/12/2026-12-12.md",
               "content:里的安排 📅", "content:…", "name:0:icloud_file", R"(args:{"operation")", R"(args::"read",)",
               R"(args:"path":"Daily/2026/12/)", R"(args:2026-12-12.md"})", "usage:1834/57",
               R"(calls:call_0_8f1e icloud_file {"operation":"read","path":"Daily/2026/12/2026-12-12.md"})", "done"}));
    EXPECT_EQ(result.error, std::nullopt);
}

TEST_F(DeepSeekClientTest, EventEdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::string> payloads;
        Texts chunks;
    };
    // Traced rules: usage is read under either key pair, and zero counts emit nothing. Only the
    // first choice is read. An entry without an index is call 0. A later name replaces the earlier
    // one without a second name chunk. Empty fragments emit nothing. An empty id is replaced by a
    // generated "call_" id. An error object's status comes from "status", or else 500, with a
    // string code prefixed in brackets. A string error and any payload that is not a JSON object
    // are skipped.
    const Case cases[] = {
        {"usage first, then thinking before content; only the first choice counts",
         {R"({"usage":{"input_tokens":3,"output_tokens":4},"choices":[{"delta":{"content":"c","reasoning_content":"r"}},
                                                                      {"delta":{"content":"second"}}]})",
          R"({"usage":{"prompt_tokens":0,"completion_tokens":0}})"},
         {"usage:3/4", "thinking:r", "content:c", "done"}},
        {"an entry without index is call 0; a second name gives no chunk; empty fragments give no delta",
         {R"({"choices":[{"delta":{"tool_calls":[{"id":"c1","function":{"name":"a","arguments":""}}]}}]})",
          R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":"b","arguments":"}"}}]}}]})",
          R"({"choices":[{"delta":{"tool_calls":[{"function":{"arguments":"}"}}]}}]})"},
         {"name:0:a", "args:}", "args:}", "calls:c1 b }}", "done"}},
        {"an empty id text replaces the id",
         {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"a"}},{"index":0,"id":""}]}}]})"},
         {"name:0:a", "calls:call_* a ", "done"}},
        {"an error object inside the stream is an error chunk",
         {R"({"error":{"message":"Content Exists Risk","type":"invalid_request_error","code":"invalid_request_error"}})",
          R"({"error":{"message":"slow down","status":429}})", R"({"error":"ignored"})"},
         {errorChunkText(500, "[invalid_request_error] Content Exists Risk"), errorChunkText(429, "slow down"),
          "done"}},
        {"payloads that are not JSON objects are skipped", {"", "not json", "[]", R"({"choices":[1]})"}, {"done"}},
    };
    // readEvents feeds the payloads straight to a handler made by the factory, with no HTTP
    // involved.
    for (const auto& c : cases) EXPECT_EQ(readEvents(DeepSeekEventHandler::factory(), c.payloads), c.chunks) << c.name;
}

TEST_F(DeepSeekClientTest, FailingAnswersCarryTheVendorsCodeAndMessage) {
    const std::string longBody = std::string(4094, 'e') + "字";  // the 4096-byte cut falls inside the character
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // A JSON error with a string code gives "[code] message", and a numeric code gives the message
    // alone. A plain-text body is used as it is. The last body is 4097 bytes: the cut at 4096
    // lands inside the three-byte character, so only the 4094 'e's remain.
    const Case cases[] = {
        {400,
         R"({"error":{"message":"The reasoning_content in the thinking mode must be passed back to the API.","type":"invalid_request_error","param":null,"code":"invalid_request_error"}})",
         "[invalid_request_error] The reasoning_content in the thinking mode must be passed back to the API."},
        {402, R"({"error":{"message":"Insufficient Balance","code":402}})", "Insufficient Balance"},
        {401, "Authentication Fails", "Authentication Fails"},
        {400, longBody, std::string(4094, 'e')},
    };
    for (const auto& c : cases) {
        server.enqueue(ScriptedResponse::failure(c.status, c.body));
        const auto result = send({LLMMessage::user("hi", conversation_sample::kAt)});
        EXPECT_EQ(result.error, Error(LLMClientError::httpError(c.status, c.message))) << c.body.substr(0, 40);
        EXPECT_TRUE(result.chunks.empty());  // not retried, no error chunk
    }
    // One request per case, which shows that no failure was retried.
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

// The first scripted answer asks for a tool call and the second gives the final text. The second
// request the client sends must match a fixture that carries the tool result back.
TEST_F(DeepSeekClientTest, AgentRunnerCompletesAToolRoundTrip) {
    const auto run = runToolRoundTrip(client(), server, transcript("sse/chat-completions-tool-call.txt"),
                                      transcript("clients/deepseek/final-answer.sse"));
    expectCompletedRoundTrip(run, "今天有两项安排：周报和整理笔记。",
                             "clients/deepseek/round-trip-second-request.json");
}

}  // namespace
