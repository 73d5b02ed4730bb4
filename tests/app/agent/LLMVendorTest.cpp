#include "app/agent/vendor/LLMVendor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <unordered_set>

using namespace pimo;

namespace {

TEST(LLMVendorTest, RawValuesProvidersDefaultModelsAndPresets) {
    using P = corvane::LLMProvider;
    struct Row {
        LLMVendor vendor;
        const char* raw;
        corvane::LLMProvider provider;
        const char* defaultModel;
        std::size_t presetCount;
        const char* firstPreset;
    };
    const Row rows[] = {
        {LLMVendor::openai, "openai", P::openAI, "gpt-4o", 4, "gpt-4o"},
        {LLMVendor::anthropic, "anthropic", P::anthropic, "claude-3-5-sonnet-20241022", 3,
         "claude-3-5-sonnet-20241022"},
        {LLMVendor::deepseek, "deepseek", P::deepseek, "deepseek-v4-flash", 2, "deepseek-v4-flash"},
        {LLMVendor::ark, "ark", P::ark, "doubao-seed-2-0-pro-260215", 4, "doubao-seed-2-0-pro-260215"},
        {LLMVendor::qwen, "qwen", P::custom, "qwen3.7-max", 3, "qwen3.7-max"},
        {LLMVendor::custom, "custom", P::custom, "", 4, "gpt-4o"},
    };
    ASSERT_EQ(allLLMVendors.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allLLMVendors[i], row.vendor);
        EXPECT_EQ(rawValue(row.vendor), row.raw);
        EXPECT_EQ(fromRawValue<LLMVendor>(row.raw), row.vendor);
        EXPECT_EQ(vendorProvider(row.vendor), row.provider);
        EXPECT_EQ(vendorDefaultModel(row.vendor), row.defaultModel);
        EXPECT_EQ(vendorPresetModels(row.vendor).size(), row.presetCount) << row.raw;
        EXPECT_EQ(vendorPresetModels(row.vendor).front(), row.firstPreset);
    }
    EXPECT_EQ(vendorPresetModels(LLMVendor::custom).back(), "deepseek-v4-flash");
    for (const char* other : {"Qwen", "DEEPSEEK", " ark", "doubao", ""}) EXPECT_FALSE(fromRawValue<LLMVendor>(other));
    EXPECT_EQ(std::unordered_set<LLMVendor>(allLLMVendors.begin(), allLLMVendors.end()).size(), 6u);
}

// A vendor is added by one row of the table: each row must say everything the store, the runtime
// and the settings read of a vendor, and say it in a way they can use.
TEST(LLMVendorTest, EveryRowOfTheTableIsComplete) {
    struct Row {
        LLMVendor vendor;
        const char* label;
        const char* keyHint;
        VendorThinking thinking;
        bool offeredInPicker;
        bool hasDefaultBaseURL;
    };
    const Row rows[] = {
        {LLMVendor::openai, "OpenAI", "sk-...", VendorThinking::none, false, false},
        {LLMVendor::anthropic, "Anthropic", "sk-ant-...", VendorThinking::none, false, false},
        {LLMVendor::deepseek, "DeepSeek", "sk-...", VendorThinking::deepSeek, true, false},
        {LLMVendor::ark, "豆包 (Ark)", "火山引擎 API Key", VendorThinking::none, true, false},
        {LLMVendor::qwen, "通义千问", "sk-...", VendorThinking::qwen, true, true},
        {LLMVendor::custom, "自定义", "API Key", VendorThinking::none, true, false},
    };
    ASSERT_EQ(llmVendorTable.size(), std::size(rows));
    std::set<std::string_view> raws;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const LLMVendorFacts& facts = vendorFacts(row.vendor);
        SCOPED_TRACE(std::string(facts.rawValue));
        EXPECT_EQ(&facts, &llmVendorTable[i]) << "rows stand in declared order";
        EXPECT_EQ(static_cast<std::size_t>(facts.vendor), i);
        EXPECT_TRUE(raws.insert(facts.rawValue).second) << "raw values are unique";
        EXPECT_EQ(facts.label, row.label);
        EXPECT_EQ(facts.keyHint, row.keyHint);
        EXPECT_EQ(facts.thinking, row.thinking);
        EXPECT_EQ(facts.offeredInPicker, row.offeredInPicker);
        EXPECT_EQ(!facts.defaultBaseURL.empty(), row.hasDefaultBaseURL);
        ASSERT_FALSE(facts.presetModels.empty());
        for (const auto model : facts.presetModels) EXPECT_FALSE(model.empty());
        if (!facts.defaultModel.empty()) {
            EXPECT_EQ(facts.presetModels.front(), facts.defaultModel);
        }
        EXPECT_EQ(facts.defaultModel.empty(), row.vendor == LLMVendor::custom);
    }
    EXPECT_EQ(vendorFacts(LLMVendor::qwen).defaultBaseURL,
              "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions");
}

}  // namespace
