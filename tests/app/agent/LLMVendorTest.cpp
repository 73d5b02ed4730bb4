#include "app/agent/LLMVendor.h"

#include <gtest/gtest.h>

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

}  // namespace
