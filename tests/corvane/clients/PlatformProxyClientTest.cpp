/*
 * Tests the platform proxy client, which streams chat requests through a gateway. It covers the
 * stream path appended to the base URL, the headers the credentials map to, a body that leaves the
 * model out, the single start line logged per request, and how invalid URLs, failing answers and
 * used-up retries become errors. The fixture builds each client from a Credentials value and an
 * optional retry config on the shared sleeper, whose waits can be read back. Most tests enqueue a
 * scripted response, send one user message through sendHi, and inspect the captured request or the
 * proxy log.
 */
#include "corvane/clients/PlatformProxyClient.h"

#include <gtest/gtest.h>

#include "corvane/runtime/LLMClientError.h"
#include "tests/support/clients/ChunkDrain.h"
#include "tests/support/clients/ChunkText.h"
#include "tests/support/clients/ConversationSample.h"
#include "tests/support/clients/ToolRoundTrip.h"
#include "tests/support/clients/VendorClientFixture.h"
#include "tests/support/clients/VendorFixtures.h"

using namespace corvane;
using namespace corvane::testing;
using Texts = std::vector<std::string>;
using nlohmann::json;

namespace {

// Fake default API key. The expected Authorization and X-Access-Token headers are built from it.
constexpr const char* kGatewayKey = "sk-gw-test-0123456789";

// A default value means a key alone, with no gateway token and no provider id.
struct Credentials {
    std::optional<std::string> gatewayToken;
    std::string apiKey = kGatewayKey;
    std::optional<std::string> providerId;
};

class PlatformProxyClientTest : public VendorClientFixture {
protected:
    // Fixed default and upstream model names go into the platform provider config together with
    // the credentials, the retry setting and the gateway token.
    std::shared_ptr<PlatformProxyClient> client(const std::string& baseURL, Credentials credentials = {},
                                                std::optional<LLMRetryConfig> retry = std::nullopt) {
        return std::make_shared<PlatformProxyClient>(
            LLMProviderConfig(LLMProvider::platform, credentials.apiKey, baseURL, "gw-default-model",
                              credentials.providerId, "gw-upstream-model", retry, credentials.gatewayToken),
            sleeper, corvane::SystemClock::shared());
    }

    // Sends one user message with no tools and default settings, then drains the whole stream.
    DrainedStream sendHi(const std::shared_ptr<PlatformProxyClient>& gateway) {
        return drain(gateway->send({LLMMessage::user("hi", conversation_sample::kAt)}, {}, {}, nullptr));
    }

    // The start line of a request to `path` on the loopback server.
    std::string startLine(const std::string& path, bool serverResolved) const {
        // For the path /gw this gives POST, the full loopback URL, and then serverResolved=true or
        // false.
        return "POST " + server.url(path) + " serverResolved=" + (serverResolved ? "true" : "false");
    }
};

// Sends the sample conversation with tools and thinking on. The path must be the base path plus
// /chat/stream, the stream headers must be set, and the body must match the gateway golden file.
TEST_F(PlatformProxyClientTest, RequestGoesToTheStreamPathWithTheGoldenBodyAndOnlyTheStartLine) {
    server.enqueue(ScriptedResponse::events({"[DONE]"}));
    auto settings = conversation_sample::settings();
    settings.model = "glm-4.6";  // the gateway chooses the model: never sent
    settings.thinkingEnabled = true;
    const auto result =
        drain(client(server.url("/gateway/v1"))
                  ->send(conversation_sample::history(), conversation_sample::tools(), settings, nullptr));
    EXPECT_EQ(chunkTexts(result.chunks), Texts{"done"});

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/gateway/v1/chat/stream");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(json::parse(requests[0].body), clientFixtureJson("clients/gateway/request.json"));
    EXPECT_EQ(logs.messages("proxy"), Texts{startLine("/gateway/v1/chat/stream", true)});
    EXPECT_EQ(logs.messages("llm"), Texts{});  // no curl command, no tool-call or finish lines
}

// The base path and chat/stream are joined with exactly one slash, whether or not the base already
// ends in one.
TEST_F(PlatformProxyClientTest, TheStreamPathIsAppendedWithOneSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"/api", "/api/chat/stream"},
        {"/api/", "/api/chat/stream"},
        {"", "/chat/stream"},
        {"/v1/chat/stream", "/v1/chat/stream/chat/stream"},  // no test for a path already there
    };
    for (const auto& [basePath, path] : cases) {
        server.enqueue(ScriptedResponse::events({"[DONE]"}));
        EXPECT_EQ(sendHi(client(server.url(basePath))).error, std::nullopt) << basePath;
        EXPECT_EQ(server.requests().back().path, path) << basePath;
    }
    // endpointURL also works on its own without a server, and a trailing slash in the base is not
    // doubled.
    EXPECT_EQ(PlatformProxyClient::endpointURL("https://gw.example/llm/"), "https://gw.example/llm/chat/stream");
}

// An empty base and one without a scheme both fail before any request is made. The error holds the
// endpoint the client computed, the server sees nothing and no log record is written.
TEST_F(PlatformProxyClientTest, AnEndpointThatIsNoURLFailsWithoutALogLine) {
    for (const std::string baseURL : {"", "gw.example/llm"}) {
        const auto result = sendHi(client(baseURL));
        EXPECT_TRUE(result.chunks.empty()) << baseURL;
        EXPECT_EQ(result.error, Error(LLMClientError::invalidURL(PlatformProxyClient::endpointURL(baseURL))));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(logs.records().empty());
}

// serverResolved is true only when the provider id is absent or empty. A single space counts as a
// given id, so ids are not trimmed, unlike gateway tokens.
TEST_F(PlatformProxyClientTest, TheStartLineTellsWhetherTheGatewayResolvesTheProvider) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, true}, {"", true}, {"deepseek", false}, {" ", false}};
    Texts expected;
    for (const auto& [providerId, serverResolved] : cases) {
        server.enqueue(ScriptedResponse::events({"[DONE]"}));
        sendHi(client(server.url("/gw"), {std::nullopt, kGatewayKey, providerId}));
        expected.push_back(startLine("/gw/chat/stream", serverResolved));
    }
    EXPECT_EQ(logs.messages("proxy"), expected);
}

// A token goes to Authorization as a bearer and moves the key to X-Access-Token. Without a usable
// token, the key itself becomes the Authorization bearer, and an empty key sends neither header.
TEST_F(PlatformProxyClientTest, CredentialsGoIntoTheirHeaders) {
    struct Case {
        const char* name;
        Credentials credentials;
        std::optional<std::string> authorization;
        std::optional<std::string> accessToken;
    };
    const Case cases[] = {
        {"token and key",
         {"gw-token-1", kGatewayKey, std::nullopt},
         "Bearer gw-token-1",
         std::string("Bearer ") + kGatewayKey},
        {"a token is trimmed", {" \n\tgw-token-1 \r\n", "", std::nullopt}, "Bearer gw-token-1", std::nullopt},
        {"a blank token counts as none",
         {" \n ", kGatewayKey, std::nullopt},
         std::string("Bearer ") + kGatewayKey,
         std::nullopt},
        {"key alone", {std::nullopt, kGatewayKey, std::nullopt}, std::string("Bearer ") + kGatewayKey, std::nullopt},
        {"no credentials at all", {std::nullopt, "", std::nullopt}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        server.enqueue(ScriptedResponse::events({"[DONE]"}));
        sendHi(client(server.url("/gw"), c.credentials));
        const auto request = server.requests().back();
        // hasHeader tells a missing header from an empty one, so a missing header is expressed as
        // nullopt.
        const auto headerOrNothing = [&](const char* name) {
            return request.hasHeader(name) ? std::optional(request.header(name)) : std::nullopt;
        };
        EXPECT_EQ(headerOrNothing("Authorization"), c.authorization) << c.name;
        EXPECT_EQ(headerOrNothing("X-Access-Token"), c.accessToken) << c.name;
        EXPECT_FALSE(request.hasHeader("X-Corvane-SSE-Stream")) << c.name;
    }
}

// makeRequestBody is static, so it needs no client. Even with a model set, the model is dropped,
// tools are absent when none are given, and a default LLMConfig still yields temperature 0.0.
TEST_F(PlatformProxyClientTest, BodyLeavesOutWhatIsNotSet) {
    LLMConfig settings;
    settings.model = "never-sent";
    EXPECT_EQ(PlatformProxyClient::makeRequestBody({LLMMessage::user("hi", conversation_sample::kAt)}, {}, settings,
                                                   corvane::SystemClock::shared()),
              R"({"messages":[{"role":"user","content":"hi"}],"stream":true,"stream_options":{"include_usage":true},
                  "temperature":0.0})"_json);
}

// The error message is the body unchanged, cut at 2048 bytes and never inside a UTF-8 character.
// No llm log line is written.
TEST_F(PlatformProxyClientTest, AFailingAnswersBodyIsItsMessageAsItIs) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {401, R"({"error":{"code":"invalid_token","message":"token expired"}})",
         R"({"error":{"code":"invalid_token","message":"token expired"}})"},
        {404, std::string(3000, 'n'), std::string(2048, 'n')},
        {403, std::string(2047, 'e') + "字", std::string(2047, 'e')},  // cut where the character starts
    };
    for (const auto& c : cases) {
        server.enqueue(ScriptedResponse::failure(c.status, c.body));
        const auto result = sendHi(client(server.url("/gw")));
        EXPECT_EQ(result.error, Error(LLMClientError::httpError(c.status, c.message))) << c.status;
        EXPECT_TRUE(result.chunks.empty()) << c.status;
    }
    EXPECT_EQ(logs.messages("llm"), Texts{});
}

// With LLMRetryConfig(1, 1.0, 30.0), two 503 answers end the attempts. The error reports the last
// body, a single error chunk is emitted, and the one recorded wait is 1.0.
TEST_F(PlatformProxyClientTest, RetriesUsedUpGiveAnErrorChunkWithoutAFailureLine) {
    server.enqueue(ScriptedResponse::failure(503, "busy"));
    server.enqueue(ScriptedResponse::failure(503, "still busy"));
    const auto result = sendHi(client(server.url("/gw"), {}, LLMRetryConfig(1, 1.0, 30.0)));
    const Error error = LLMClientError::httpError(503, "still busy");
    EXPECT_EQ(result.error, error);
    EXPECT_EQ(chunkTexts(result.chunks), Texts{chunkText(LLMStreamChunk::error(error))});
    EXPECT_EQ(sleeper.delays(), std::vector<double>{1.0});
    // Only retry lines may appear in the llm log; no final failure line is written.
    for (const auto& line : logs.messages("llm")) EXPECT_TRUE(line.starts_with("[LLM retry] ")) << line;
}

// The gateway client reads the same openai transcripts, so its stream uses the same event format.
// The second request must match the gateway's own golden body.
TEST_F(PlatformProxyClientTest, AgentRunnerCompletesAToolRoundTrip) {
    const auto run = runToolRoundTrip(client(server.url("/gw")), server, transcript("clients/openai/tool-call.sse"),
                                      transcript("clients/openai/final-answer.sse"));
    expectCompletedRoundTrip(run, "已把写周报标记为完成。", "clients/gateway/round-trip-second-request.json");
}

}  // namespace
