#include "app/agent/LLMVendor.h"

#include <map>

namespace pimo {

namespace {

struct VendorModels {
    std::string_view defaultModel;
    std::vector<std::string> presets;
};

const VendorModels& modelsOf(LLMVendor vendor) {
    static const std::map<LLMVendor, VendorModels> table{
        {LLMVendor::openai, {"gpt-4o", {"gpt-4o", "gpt-4o-mini", "gpt-4-turbo", "gpt-3.5-turbo"}}},
        {LLMVendor::anthropic,
         {"claude-3-5-sonnet-20241022",
          {"claude-3-5-sonnet-20241022", "claude-3-5-haiku-20241022", "claude-3-opus-20240229"}}},
        {LLMVendor::deepseek, {"deepseek-v4-flash", {"deepseek-v4-flash", "deepseek-v4-pro"}}},
        {LLMVendor::ark,
         {"doubao-seed-2-0-pro-260215",
          {"doubao-seed-2-0-pro-260215", "doubao-seed-2-0-lite-260215", "doubao-seed-2-0-mini-260215",
           "doubao-seed-2-0-code-preview-260215"}}},
        {LLMVendor::qwen, {"qwen3.7-max", {"qwen3.7-max", "qwen3.6-plus", "qwen3.6-flash"}}},
        {LLMVendor::custom,
         {"", {"gpt-4o", "gpt-4o-mini", "claude-3-5-sonnet-20241022", "deepseek-v4-flash"}}},
    };
    return table.at(vendor);
}

}  // namespace

std::string_view vendorDefaultModel(LLMVendor vendor) {
    return modelsOf(vendor).defaultModel;
}

const std::vector<std::string>& vendorPresetModels(LLMVendor vendor) {
    return modelsOf(vendor).presets;
}

}  // namespace pimo
