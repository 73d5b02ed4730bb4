#include "corvane/clients/LLMVendorClient.h"

#include <gtest/gtest.h>

#include <functional>

#include "corvane/clients/AnthropicClient.h"
#include "corvane/clients/ArkResponsesClient.h"
#include "corvane/clients/DeepSeekClient.h"
#include "corvane/clients/OpenAICompatibleClient.h"
#include "corvane/clients/PlatformProxyClient.h"
#include "corvane/runtime/AgentError.h"
#include "corvane/runtime/LLMClientError.h"
#include "tests/support/clients/ChunkDrain.h"
#include "tests/support/clients/ChunkText.h"
#include "tests/support/clients/ToolRoundTrip.h"
#include "tests/support/clients/VendorClientFixture.h"
#include "tests/support/clients/VendorFixtures.h"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

using MakeClient = std::function<std::shared_ptr<LLMClient>(const std::string& baseURL, const std::string& key,
                                                            const Sleeper& sleeper)>;

struct Vendor {
    const char* name;
    const char* path;  // where the client posts on the loopback server
    MakeClient make;
};

template <class Client>
MakeClient maker(LLMProvider provider, std::optional<std::string> model = std::nullopt) {
    return [=](const std::string& baseURL, const std::string& key, const Sleeper& sleeper) {
        return std::make_shared<Client>(LLMProviderConfig(provider, key, baseURL, model), sleeper);
    };
}

const Vendor kVendors[] = {
    {"anthropic", "/v1/messages", maker<AnthropicClient>(LLMProvider::anthropic)},
    {"deepseek", "/chat/completions", maker<DeepSeekClient>(LLMProvider::deepseek)},
    {"chat completions", "/chat/completions", maker<OpenAICompatibleClient>(LLMProvider::openAI)},
    {"ark responses", "/api/v3/responses", maker<ArkResponsesClient>(LLMProvider::ark, "doubao-seed-1-6-251015")},
    {"platform gateway", "/gw", maker<PlatformProxyClient>(LLMProvider::platform)},
};

class LLMVendorClientTest : public VendorClientFixture {
protected:
    std::shared_ptr<LLMClient> client(const Vendor& vendor, const std::string& key = "sk-test-0123456789") {
        return vendor.make(server.url(vendor.path), key, sleeper);
    }
};

}  // namespace

TEST_F(LLMVendorClientTest, AnUnauthorizedAnswerThatEchoesTheKeyShowsItMasked) {
    const std::string key = "sk-live-5f2c9a8e7d6b4c3a";
    const std::string body = R"({"error":{"type":"authentication_error","code":"invalid_api_key",)"
                             R"("message":"Incorrect API key provided: )" +
                             key + R"("}})";
    for (const auto& vendor : kVendors) {
        server.enqueue(ScriptedResponse::failure(401, body));
        const auto result = drain(client(vendor, key)->send({LLMMessage::user("hi", Date{0})}, {}, {}, nullptr));
        ASSERT_TRUE(result.error) << vendor.name;
        EXPECT_EQ(result.error->as<LLMClientError>()->statusCode(), 401) << vendor.name;
        EXPECT_TRUE(result.chunks.empty()) << vendor.name;  // not retried, no error chunk
        const auto shown = result.error->description();
        EXPECT_TRUE(shown.starts_with("请求失败 (401)：")) << shown;
        EXPECT_NE(shown.find("sk-****"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(key), std::string::npos) << shown;

        // The same answer ends an agent run with the key masked wherever it is shown or logged.
        server.enqueue(ScriptedResponse::failure(401, body));
        AgentRunner runner(client(vendor, key), {},
                           AgentConfig("", 3, 10, {}, std::make_shared<NoOpFinalAnswerValidator>(), 0,
                                       std::make_shared<NoOpMessageSanitizer>()));
        const auto run = step_drain::drain(runner.run("hi"));
        ASSERT_TRUE(run.error) << vendor.name;
        EXPECT_EQ(run.error->description(), shown) << vendor.name;
        const auto* failed = run.steps.back().as<AgentStep::Failed>();
        ASSERT_NE(failed, nullptr) << vendor.name;
        EXPECT_EQ(failed->error.description(), shown) << vendor.name;
    }
    for (const auto& record : logs.records()) EXPECT_EQ(record.message.find(key), std::string::npos) << record.message;
}

TEST_F(LLMVendorClientTest, AnErrorInsideASuccessfulStreamFailsTheRun) {
    const std::pair<const Vendor&, ScriptedResponse> cases[] = {
        {kVendors[0], transcript("clients/anthropic/overloaded-mid-answer.sse")},
        {kVendors[1],
         ScriptedResponse::events({R"({"choices":[{"delta":{"content":"今天"}}]})",
                                   R"({"error":{"message":"Service busy","code":"service_unavailable"}})"})},
        {kVendors[2], ScriptedResponse::events({R"({"choices":[{"delta":{"content":"今天"}}]})",
                                                R"({"error":{"message":"The server had an error"}})", "[DONE]"})},
        {kVendors[3],
         ScriptedResponse::events(
             {R"({"type":"response.output_text.delta","delta":"今天"})",
              R"({"type":"response.failed","response":{"error":{"code":"server_error","message":"boom"}}})"})},
        {kVendors[4],
         ScriptedResponse::events(
             {R"({"choices":[{"delta":{"content":"今天"}}]})",
              R"({"error":{"message":"upstream timed out","code":"gateway_timeout","status":504}})", "[DONE]"})},
    };
    const std::string expected[] = {
        "请求失败 (529)：[overloaded_error] Overloaded",
        "请求失败 (500)：[service_unavailable] Service busy",
        "请求失败 (400)：The server had an error",
        "请求失败 (500)：[server_error] boom",
        "请求失败 (504)：[gateway_timeout] upstream timed out",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [vendor, answer] = cases[i];
        server.enqueue(answer);
        AgentRunner runner(client(vendor), {},
                           AgentConfig("", 3, 10, {}, std::make_shared<NoOpFinalAnswerValidator>(), 0,
                                       std::make_shared<NoOpMessageSanitizer>()));
        const auto run = step_drain::drain(runner.run("hi"));
        ASSERT_TRUE(run.ended) << vendor.name;
        EXPECT_EQ(run.error, Error(AgentError::llmError(expected[i]))) << vendor.name;
        EXPECT_TRUE(step_drain::describe(run.steps).back().starts_with("failed:")) << vendor.name;
    }
}

TEST_F(LLMVendorClientTest, ARequestGoesOnAfterItsClientIsGone) {
    for (const auto& vendor : kVendors) {
        auto answer = ScriptedResponse::failure(404, "gone");
        answer.parts = {"g", "one"};
        answer.delayBetweenParts = 50ms;
        server.enqueue(answer);
        auto stream = client(vendor)->send({LLMMessage::user("hi", Date{0})}, {}, {}, nullptr);  // the client dies here
        EXPECT_EQ(drain(std::move(stream)).error, Error(LLMClientError::httpError(404, "gone"))) << vendor.name;
    }
}
