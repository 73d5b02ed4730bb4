/*
 * Tests how OpenAICompatibleProfileResolver picks a profile from the provider, the base URL, the
 * model, whether tools are sent and the thinking setting, and what a profile then does to a
 * request. The table test lists cases whose expected profiles follow from the first matching rule.
 * Other tests check which keys apply adds to a body and which message encoder buildRequestMessages
 * uses, tracing the effect on a sample history. The last test checks the round trip between
 * families and their text names, and the text forms of serializations.
 */
#include "corvane/clients/OpenAICompatibleProfileResolver.h"

#include <gtest/gtest.h>

#include "tests/support/clients/ConversationSample.h"

using namespace corvane;
using nlohmann::json;
using Family = OpenAICompatibleProfile::Family;
using Serialization = OpenAICompatibleProfile::MessageSerialization;

// Each case gives a provider, a URL, a model, the tools flag and the thinking setting, together
// with the full expected profile. Every resolved profile must also carry true as its last field.
TEST(OpenAICompatibleProfileResolverTest, FirstMatchingRowDecidesTheProfile) {
    // full and plain are the two thinking parameters an expected profile can carry, and several
    // rows differ only in which one they get.
    const auto full = OpenAICompatibleProfile::fullThinkingParameter();
    const auto plain = OpenAICompatibleProfile::plainThinkingParameter();
    const std::string relay = "https://relay.example/v1/chat/completions";
    const std::string dashScope = "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions";
    struct Case {
        const char* name;
        LLMProvider provider;
        std::string baseURL;
        std::string model;
        bool tools;
        std::optional<bool> thinking;
        Family family;
        Serialization serialization;
        std::optional<json> thinkingParameter;
        std::optional<bool> enableThinking;
    };
    // Host rules shown by these rows: a host equal to the openAI host, or ending in it, counts;
    // one that only contains it does not. A URL without a scheme is matched as a whole string, and
    // host matching ignores letter case. The same thinking model gets plain under the ark provider
    // but full on a custom relay.
    const Case cases[] = {
        {"OpenAI's host wins over a glm model", LLMProvider::openAI, "https://api.openai.com/v1/chat/completions",
         "glm-4", true, std::nullopt, Family::openAI, Serialization::standard(), std::nullopt, std::nullopt},
        {"a subdomain of OpenAI's host", LLMProvider::custom, "https://eu.api.openai.com/v1/chat/completions", "gpt-4o",
         true, std::nullopt, Family::openAI, Serialization::standard(), std::nullopt, std::nullopt},
        {"OpenAI's host elsewhere in the host is not OpenAI", LLMProvider::custom,
         "https://api.openai.com.relay.example/v1", "gpt-4o", true, std::nullopt, Family::genericToolChain,
         Serialization::thinkingToolChain(false), std::nullopt, std::nullopt},
        {"Zhipu's mainland domain with tools", LLMProvider::custom,
         "https://open.bigmodel.cn/api/paas/v4/chat/completions", "glm-4.6", true, std::nullopt, Family::zhipuGLM,
         Serialization::zhipuThinkingToolChain(), full, std::nullopt},
        {"Zhipu's international domain without tools", LLMProvider::custom,
         "https://api.z.ai/api/paas/v4/chat/completions", "GLM-4.5", false, std::nullopt, Family::zhipuGLM,
         Serialization::standard(), std::nullopt, std::nullopt},
        {"a base URL without a scheme is tested as a whole", LLMProvider::custom, "open.bigmodel.cn/api/paas/v4",
         "custom-model", true, std::nullopt, Family::zhipuGLM, Serialization::zhipuThinkingToolChain(), full,
         std::nullopt},
        {"a glm model on any host", LLMProvider::custom, relay, "glm-4-plus", false, std::nullopt, Family::zhipuGLM,
         Serialization::standard(), std::nullopt, std::nullopt},
        {"a Qwen model turns thinking off unless asked", LLMProvider::custom, dashScope, "Qwen-Max", true, std::nullopt,
         Family::dashScope, Serialization::standard(), std::nullopt, false},
        {"DashScope in capitals, thinking on, no tools", LLMProvider::custom,
         "https://DashScope.aliyuncs.com/compatible-mode/v1/chat/completions", "some-model", false, true,
         Family::dashScope, Serialization::standard(), std::nullopt, true},
        {"Qwen thinking with tools names tool results", LLMProvider::custom, relay, "qwen-plus", true, true,
         Family::dashScope, Serialization::thinkingToolChain(true), std::nullopt, true},
        {"an Ark thinking model with tools", LLMProvider::ark,
         "https://ark.cn-beijing.volces.com/api/v3/chat/completions", "doubao-seed-1-6", true, std::nullopt,
         Family::arkThinking, Serialization::thinkingToolChain(true), plain, std::nullopt},
        {"an Ark thinking model without tools", LLMProvider::ark,
         "https://ark.cn-beijing.volces.com/api/v3/chat/completions", "deepseek-v3-2-exp", false, std::nullopt,
         Family::arkThinking, Serialization::standard(), plain, std::nullopt},
        {"the same model on a custom endpoint", LLMProvider::custom, relay, "doubao-seed-1-6", true, std::nullopt,
         Family::genericToolChain, Serialization::thinkingToolChain(false), full, std::nullopt},
        {"a DeepSeek model through OpenAI's provider elsewhere", LLMProvider::openAI, relay, "deepseek-v3", true,
         std::nullopt, Family::genericToolChain, Serialization::thinkingToolChain(false), full, std::nullopt},
        {"custom endpoints with tools keep reasoning", LLMProvider::custom, relay, "my-model", true, std::nullopt,
         Family::genericToolChain, Serialization::thinkingToolChain(false), std::nullopt, std::nullopt},
        {"vettra too", LLMProvider::vettra, relay, "my-model", true, std::nullopt, Family::genericToolChain,
         Serialization::thinkingToolChain(false), std::nullopt, std::nullopt},
        {"OpenAI's provider on another host stays standard", LLMProvider::openAI, relay, "my-model", true, std::nullopt,
         Family::standard, Serialization::standard(), std::nullopt, std::nullopt},
        {"no tools, no thinking model", LLMProvider::custom, relay, "deepseek-v3", false, std::nullopt,
         Family::standard, Serialization::standard(), std::nullopt, std::nullopt},
    };
    // LLMConfig starts at its defaults and only thinkingEnabled is set, so every other difference
    // between rows comes from the arguments to resolve.
    for (const auto& c : cases) {
        LLMConfig config;
        config.thinkingEnabled = c.thinking;
        const auto profile = OpenAICompatibleProfileResolver::resolve(c.provider, c.baseURL, c.model, c.tools, config);
        // On failure, the case name is followed by the resolved family and serialization in their
        // text forms.
        EXPECT_EQ(profile,
                  (OpenAICompatibleProfile{c.family, c.serialization, c.thinkingParameter, c.enableThinking, true}))
            << c.name << ": got " << OpenAICompatibleProfile::familyText(profile.family) << " "
            << profile.messageSerialization.text();
    }
}

// apply only adds keys and leaves existing ones such as model in place. It writes enable_thinking
// when set, the thinking parameter when set, and stream_options.include_usage when the last field
// is true.
TEST(OpenAICompatibleProfileResolverTest, ProfileAddsItsKeysToTheBody) {
    json body = {{"model", "m"}};
    OpenAICompatibleProfile{Family::dashScope, Serialization::standard(), std::nullopt, false, true}.apply(body);
    EXPECT_EQ(body, R"({"model":"m","enable_thinking":false,"stream_options":{"include_usage":true}})"_json);

    // The body is reset to an empty object so each expectation shows only what that profile adds.
    body = json::object();
    OpenAICompatibleProfileResolver::zhipuProfile(true).apply(body);
    EXPECT_EQ(body,
              R"({"thinking":{"type":"enabled","clear_thinking":false},"stream_options":{"include_usage":true}})"_json);

    body = json::object();
    // With no thinking settings and the last field false, apply adds nothing.
    OpenAICompatibleProfile{Family::standard, Serialization::standard(), std::nullopt, std::nullopt, false}.apply(body);
    EXPECT_EQ(body, json::object());
}

// Encodes one sample history with each serialization and checks two things: whether an assistant
// tool call carries reasoning_content, and whether a tool result carries the tool name.
TEST(OpenAICompatibleProfileResolverTest, EachSerializationPicksItsEncoder) {
    const auto history = corvane::testing::conversation_sample::history();
    // Only the serialization varies; the family, thinking settings and flag stay fixed, so any
    // difference comes from the encoder.
    const auto encode = [&](Serialization serialization) {
        return OpenAICompatibleProfile{Family::standard, serialization, std::nullopt, std::nullopt, true}
            .buildRequestMessages(history, corvane::SystemClock::shared());
    };
    // Message 6 is the call without reasoning, message 7 its result.
    const auto standard = encode(Serialization::standard());
    // standard drops reasoning everywhere, even on message 2, which has reasoning text, but it
    // still names tool results.
    EXPECT_FALSE(standard[6].contains("reasoning_content"));
    EXPECT_EQ(standard[7]["name"], "icloud_file");
    EXPECT_FALSE(standard[2].contains("reasoning_content"));

    // thinkingToolChain(true) keeps reasoning where a message has some and names tool results, but
    // adds no reasoning key to a call that had none.
    const auto named = encode(Serialization::thinkingToolChain(true));
    EXPECT_EQ(named[2]["reasoning_content"], "用户问今天的计划，先读笔记。");
    EXPECT_FALSE(named[6].contains("reasoning_content"));
    EXPECT_EQ(named[7]["name"], "icloud_file");

    // The other two encoders write an empty reasoning_content on a call without reasoning and
    // leave the name off tool results.
    for (const auto serialization :
         {Serialization::thinkingToolChain(false), Serialization::zhipuThinkingToolChain()}) {
        const auto withReasoning = encode(serialization);
        EXPECT_EQ(withReasoning[6]["reasoning_content"], "") << serialization.text();
        EXPECT_FALSE(withReasoning[7].contains("name")) << serialization.text();
    }
}

// Every family's text converts back to the same family. A spelling that is not one of those texts,
// such as all lower case, or the empty string gives nullopt.
TEST(OpenAICompatibleProfileResolverTest, TextForms) {
    for (const auto family : {Family::openAI, Family::zhipuGLM, Family::dashScope, Family::arkThinking,
                              Family::genericToolChain, Family::standard})
        EXPECT_EQ(OpenAICompatibleProfile::familyFromText(OpenAICompatibleProfile::familyText(family)), family);
    EXPECT_EQ(OpenAICompatibleProfile::familyText(Family::genericToolChain), "genericToolChain");
    EXPECT_EQ(OpenAICompatibleProfile::familyFromText("openai"), std::nullopt);
    EXPECT_EQ(OpenAICompatibleProfile::familyFromText(""), std::nullopt);

    EXPECT_EQ(Serialization::standard().text(), "standard");
    EXPECT_EQ(Serialization::zhipuThinkingToolChain().text(), "zhipuThinkingToolChain");
    // The text of thinkingToolChain includes its flag, so the two variants read differently in
    // logs and failure messages.
    EXPECT_EQ(Serialization::thinkingToolChain(true).text(), "thinkingToolChain(includeToolNameOnToolRole: true)");
    EXPECT_EQ(Serialization::thinkingToolChain(false).text(), "thinkingToolChain(includeToolNameOnToolRole: false)");
    EXPECT_NE(Serialization::thinkingToolChain(true), Serialization::thinkingToolChain(false));
    EXPECT_EQ(Serialization::standard(),
              (Serialization{Serialization::Kind::standard, true}));  // the flag is not the standard's
}
