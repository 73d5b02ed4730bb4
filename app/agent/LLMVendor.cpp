#include "app/agent/LLMVendor.h"

#include <map>

namespace pimo {

namespace {

using corvane::LLMProvider;

struct VendorTraits {
    LLMProvider provider;
    std::string_view defaultModel;
    std::vector<std::string> presets;
};

const VendorTraits& traitsOf(LLMVendor vendor) {
    static const std::map<LLMVendor, VendorTraits> table{
        {LLMVendor::openai, {LLMProvider::openAI, "gpt-4o", {"gpt-4o", "gpt-4o-mini", "gpt-4-turbo", "gpt-3.5-turbo"}}},
        {LLMVendor::anthropic,
         {LLMProvider::anthropic,
          "claude-3-5-sonnet-20241022",
          {"claude-3-5-sonnet-20241022", "claude-3-5-haiku-20241022", "claude-3-opus-20240229"}}},
        {LLMVendor::deepseek, {LLMProvider::deepseek, "deepseek-v4-flash", {"deepseek-v4-flash", "deepseek-v4-pro"}}},
        {LLMVendor::ark,
         {LLMProvider::ark,
          "doubao-seed-2-0-pro-260215",
          {"doubao-seed-2-0-pro-260215", "doubao-seed-2-0-lite-260215", "doubao-seed-2-0-mini-260215",
           "doubao-seed-2-0-code-preview-260215"}}},
        {LLMVendor::qwen, {LLMProvider::custom, "qwen3.7-max", {"qwen3.7-max", "qwen3.6-plus", "qwen3.6-flash"}}},
        {LLMVendor::custom,
         {LLMProvider::custom, "", {"gpt-4o", "gpt-4o-mini", "claude-3-5-sonnet-20241022", "deepseek-v4-flash"}}},
    };
    return table.at(vendor);
}

}  // namespace

corvane::LLMProvider vendorProvider(LLMVendor vendor) { return traitsOf(vendor).provider; }

std::string_view vendorDefaultModel(LLMVendor vendor) { return traitsOf(vendor).defaultModel; }

const std::vector<std::string>& vendorPresetModels(LLMVendor vendor) { return traitsOf(vendor).presets; }

}  // namespace pimo
