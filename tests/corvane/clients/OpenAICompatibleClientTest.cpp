/*
 * Checks the OpenAI-compatible streaming client end to end against a loopback server: the request
 * it sends, the lines it logs, how streamed event payloads become chunks, and how a failing answer
 * becomes an error. Most tests enqueue a scripted or recorded response on the fixture's server,
 * build a client with the fixture's helper, drain the stream from send, and then compare chunk
 * texts, captured requests or log lines. EventEdgeCases skips the network and feeds raw payload
 * strings to a handler made by the event handler factory. The last test runs a full tool-call
 * round trip over two recorded transcripts.
 */
#include "corvane/clients/OpenAICompatibleClient.h"

#include <gtest/gtest.h>

#include "corvane/clients/OpenAICompatibleEventHandler.h"
#include "corvane/runtime/LLMClientError.h"
#include "tests/support/clients/ChunkDrain.h"
#include "tests/support/clients/ChunkText.h"
#include "tests/support/clients/ConversationSample.h"
#include "tests/support/clients/EventHandlerHarness.h"
#include "tests/support/clients/RawSocketServer.h"
#include "tests/support/clients/ToolRoundTrip.h"
#include "tests/support/clients/VendorClientFixture.h"
#include "tests/support/clients/VendorFixtures.h"

using namespace corvane;
using namespace corvane::testing;
using Texts = std::vector<std::string>;
using nlohmann::json;

namespace {

// Fake default key. The Authorization expectations are built from this constant, so changing it
// only changes what the tests expect.
constexpr const char* kOpenAIKey = "sk-proj-test-0123456789";

// Wraps one tool-call entry as choices[0].delta.tool_calls[0], so a case only has to state the
// entry. For example, an entry {"index":0} becomes
// {"choices":[{"delta":{"tool_calls":[{"index":0}]}}]}.
std::string toolDelta(const json& entry) { return json{{"choices", {{{"delta", {{"tool_calls", {entry}}}}}}}}.dump(); }

class OpenAICompatibleClientTest : public VendorClientFixture {
protected:
    // Every client shares the fixture's sleeper and the system clock. The key defaults to the
    // constant above, so only the empty-key test passes its own.
    std::shared_ptr<OpenAICompatibleClient> client(LLMProvider provider, std::string baseURL,
                                                   std::string key = kOpenAIKey) {
        return std::make_shared<OpenAICompatibleClient>(LLMProviderConfig(provider, std::move(key), std::move(baseURL)),
                                                        sleeper, corvane::SystemClock::shared());
    }
};

// With the custom provider, a URL that already holds a path is used exactly as given, and the body
// must equal the stored golden file.
TEST_F(OpenAICompatibleClientTest, RequestGoesToTheConfiguredURLWithTheProfilesGoldenBody) {
    // A single [DONE] event is enough to end the stream, because this test only inspects the
    // request.
    server.enqueue(ScriptedResponse::events({"[DONE]"}));
    auto settings = conversation_sample::settings();
    // A glm model leads the resolver to the zhipuGLM family, which the profile log line below
    // checks together with its serialization.
    settings.model = "glm-4.6";
    drain(client(LLMProvider::custom, server.url("/api/paas/v4/chat/completions"))
              ->send(conversation_sample::history(), conversation_sample::tools(), settings, nullptr));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/paas/v4/chat/completions");
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kOpenAIKey);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const auto golden = clientFixtureJson("clients/openai/request.json");
    EXPECT_EQ(json::parse(requests[0].body), golden);
    // The logged endpoint is the host alone, with no port or path.
    EXPECT_TRUE(logged("compatible stream start endpoint=127.0.0.1 model=glm-4.6"));
    // payloadBytes is the length of the golden messages array dumped compactly, so editing that
    // file changes this expected line too.
    EXPECT_TRUE(logged("compatible profile family=zhipuGLM serialization=zhipuThinkingToolChain count=8 payloadBytes=" +
                       std::to_string(golden["messages"].dump().size())));
    // The sample history is a well-formed tool chain, so no integrity warning may appear for it.
    for (const auto& line : logs.messages("llm")) EXPECT_FALSE(line.starts_with("tool chain integrity")) << line;
}

// A hand-written socket server exposes the raw request. An empty path gives a request line of POST
// /, and an empty key still sends an Authorization header with nothing after Bearer.
TEST_F(OpenAICompatibleClientTest, AHostOnlyURLIsUsedAsItIsAndAnEmptyKeyStillAuthenticates) {
    RawSocketServer raw([](RawConnection& c) {
        c.readRequest();
        // Content-Length 14 counts exactly the bytes of "data: [DONE]" and its two newlines, so
        // the client reads one whole event and then reaches the end of the body.
        c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 14\r\n\r\ndata: [DONE]\n\n");
    });
    const auto result = drain(client(LLMProvider::openAI, raw.url(""), "")
                                  ->send({LLMMessage::user("hi", conversation_sample::kAt)}, {}, {}, nullptr));
    EXPECT_EQ(chunkTexts(result.chunks), Texts{"done"});
    const auto requests = raw.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_TRUE(request.starts_with("POST / HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << request;
}

// A history that opens with an assistant message breaks the tool-chain rule. The client logs a
// warning that names the first role it found, but still sends the messages unchanged.
TEST_F(OpenAICompatibleClientTest, ABrokenToolChainIsLoggedAndSentAnyway) {
    server.enqueue(ScriptedResponse::events({"[DONE]"}));
    drain(client(LLMProvider::openAI, server.url("/v1/chat/completions"))
              ->send({LLMMessage::assistant("hello", conversation_sample::kAt)}, {}, {}, nullptr));
    EXPECT_TRUE(logged("tool chain integrity: 非 system 消息须以 user 开头，实际首条=assistant"));
    EXPECT_EQ(json::parse(server.requests().at(0).body)["messages"],
              R"([{"role":"assistant","content":"hello"}])"_json);
}

// Each argument fragment in the recorded stream becomes its own args chunk, in arrival order. The
// final calls chunk joins the fragments into one text and comes after usage and before done.
TEST_F(OpenAICompatibleClientTest, RecordedStreamKeepsEveryArgumentFragment) {
    // The arguments end in "}" twice (a nested object): both closing braces must stay.
    server.enqueue(transcript("clients/openai/tool-call.sse"));
    const auto result = drain(client(LLMProvider::openAI, server.url("/v1/chat/completions"))
                                  ->send({LLMMessage::user("hi", conversation_sample::kAt)}, {}, {}, nullptr));
    EXPECT_EQ(
        chunkTexts(result.chunks),
        (Texts{
            "name:0:icloud_file", R"(args:{")", "args:operation", R"(args:":"modify",")",
            R"(args:path":"Daily/2026/12/2026-12-12.md","meta":{"tags":["周报"])", "args:}", "args:}", "usage:412/38",
            R"(calls:call_Xk9vN2dA7qPzR3sT icloud_file {"operation":"modify","path":"Daily/2026/12/2026-12-12.md","meta":{"tags":["周报"]}})",
            "done"}));
}

// Each case feeds its payloads, one per event, to a handler from the factory and compares the
// resulting chunk texts. No request is made.
TEST_F(OpenAICompatibleClientTest, EventEdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::string> payloads;
        // These are the expected chunk texts. An error object with no message still yields an
        // error chunk, with status 400 and the text LLM error.
        Texts chunks;
    };
    // Resend rule: a fragment that begins with the whole text held so far counts as a resend, and
    // only its new tail is emitted. In the replacing case, {"k" is held and {"k":1} arrives, so
    // the args chunk is :1}, and the identical third fragment emits nothing. In the appending
    // case, "1}" does not begin with the held text, so it is appended each time.
    const Case cases[] = {
        {"error objects inside the stream; a text error is ignored",
         {R"({"error":{"message":"quota"}})", R"({"error":{"code":1}})",
          R"({"error":"x","choices":[{"delta":{"content":"c"}}]})"},
         {errorChunkText(400, "quota"), errorChunkText(400, "LLM error"), "content:c", "done"}},
        {"usage from either pair of keys, none for zero counts",
         {R"({"usage":{"prompt_tokens":0,"completion_tokens":0}})",
          R"({"usage":{"input_tokens":5,"output_tokens":6}})"},
         {"usage:5/6", "done"}},
        {"thinking before content, empty texts give nothing",
         {R"({"choices":[{"delta":{"content":"answer","reasoning_content":"reason"}}]})",
          R"({"choices":[{"delta":{"content":"","reasoning_content":""}}]})"},
         {"thinking:reason", "content:answer", "done"}},
        {"calls are listed by index, whatever order they arrived in",
         {toolDelta({{"index", 1}, {"id", "b"}, {"function", {{"name", "second"}, {"arguments", "{}"}}}}),
          toolDelta({{"index", 0}, {"id", "a"}, {"function", {{"name", "first"}, {"arguments", "{}"}}}})},
         {"name:1:second", "args:{}", "name:0:first", "args:{}", "calls:a first {}|b second {}", "done"}},
        {"every fragment is appended, repeated ones too",
         {toolDelta({{"index", 0}, {"id", "a"}, {"function", {{"name", "f"}, {"arguments", R"({"k":)"}}}}),
          toolDelta({{"index", 0}, {"function", {{"arguments", "1}"}}}}),
          toolDelta({{"index", 0}, {"function", {{"arguments", "1}"}}}})},
         {"name:0:f", R"(args:{"k":)", "args:1}", "args:1}", R"(calls:a f {"k":1}1})", "done"}},
        {"a fragment that resends the whole text so far replaces it",
         {toolDelta({{"index", 0}, {"id", "a"}, {"function", {{"name", "f"}, {"arguments", R"({"k")"}}}}),
          toolDelta({{"index", 0}, {"function", {{"arguments", R"({"k":1})"}}}}),
          toolDelta({{"index", 0}, {"function", {{"arguments", R"({"k":1})"}}}})},
         {"name:0:f", R"(args:{"k")", "args::1}", R"(calls:a f {"k":1})", "done"}},
        {"index: missing is 0, a fraction is cut, a text counts as missing",
         {toolDelta({{"function", {{"name", "zero"}}}}), toolDelta({{"index", 1.9}, {"function", {{"name", "one"}}}}),
          toolDelta({{"index", "1"}, {"function", {{"arguments", "{}"}}}})},
         {"name:0:zero", "name:1:one", "args:{}", "calls:call_* zero {}|call_* one ", "done"}},
        {"a name arriving twice for one index gives one name chunk; an empty id keeps the id",
         {toolDelta({{"index", 0}, {"id", "a"}, {"function", {{"name", "f"}}}}),
          toolDelta({{"index", 0}, {"id", ""}, {"function", {{"name", "g"}}}})},
         {"name:0:f", "calls:a g ", "done"}},
        {"lists holding something other than objects are ignored as a whole",
         {R"({"choices":[{"delta":{"content":"x"}},1]})",
          R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"f"}},"x"]}}]})"},
         {"done"}},
        {"a choice with only a message gives its texts and calls",
         {R"({"choices":[{"message":{"content":"whole","tool_calls":[{"id":"m","function":{"name":"f","arguments":"{}"}}]}}]})"},
         {"content:whole", "name:0:f", "args:{}", "calls:m f {}", "done"}},
        {"with both, only the delta's texts count but both give calls",
         {R"({"choices":[{"delta":{"content":"d","tool_calls":[{"index":0,"id":"x","function":{"name":"f"}}]},
                          "message":{"content":"ignored","tool_calls":[{"index":1,"id":"y","function":{"name":"g"}}]}}]})"},
         {"content:d", "name:0:f", "name:1:g", "calls:x f |y g ", "done"}},
    };
    // In the index case, the text "1" counts as missing, so the third payload's {} goes to the
    // call at index 0. The calls end as zero {} and one with empty arguments, and neither payload
    // gave an id, which the expected text writes as call_*.
    for (const auto& c : cases)
        EXPECT_EQ(readEvents(OpenAICompatibleEventHandler::factory(), c.payloads), c.chunks) << c.name;
}

// A non-2xx answer becomes an httpError whose message is the body as received, cut to at most 2048
// bytes, and no chunks are emitted.
TEST_F(OpenAICompatibleClientTest, AFailingAnswersBodyIsItsMessage) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // In the third case, 2047 bytes plus a three-byte character would make 2050. The cut therefore
    // falls back to 2047 rather than splitting the character.
    const Case cases[] = {
        {400, R"({"error":{"message":"Invalid 'messages'","type":"invalid_request_error","code":null}})",
         R"({"error":{"message":"Invalid 'messages'","type":"invalid_request_error","code":null}})"},
        {404, std::string(3000, 'n'), std::string(2048, 'n')},
        {403, std::string(2047, 'e') + "字", std::string(2047, 'e')},  // cut where the character starts
    };
    for (const auto& c : cases) {
        server.enqueue(ScriptedResponse::failure(c.status, c.body));
        const auto result = drain(client(LLMProvider::openAI, server.url("/v1/chat/completions"))
                                      ->send({LLMMessage::user("hi", conversation_sample::kAt)}, {}, {}, nullptr));
        EXPECT_EQ(result.error, Error(LLMClientError::httpError(c.status, c.message))) << c.status;
        EXPECT_TRUE(result.chunks.empty());
    }
}

// Drives a full tool round trip through the agent runner with two recorded transcripts. It then
// checks the final answer and that the second request matches its golden body.
TEST_F(OpenAICompatibleClientTest, AgentRunnerCompletesAToolRoundTrip) {
    const auto run =
        runToolRoundTrip(client(LLMProvider::openAI, server.url("/v1/chat/completions")), server,
                         transcript("clients/openai/tool-call.sse"), transcript("clients/openai/final-answer.sse"));
    expectCompletedRoundTrip(run, "已把写周报标记为完成。", "clients/openai/round-trip-second-request.json");
}

}  // namespace
