#include "app/agent/LLMVendor.h"

namespace pimo {

std::string_view vendorDefaultModel(LLMVendor vendor) {
    switch (vendor) {
        case LLMVendor::openai:
            return "gpt-4o";
        case LLMVendor::anthropic:
            return "claude-3-5-sonnet-20241022";
        case LLMVendor::deepseek:
            return "deepseek-v4-flash";
        case LLMVendor::ark:
            return "doubao-seed-2-0-pro-260215";
        case LLMVendor::qwen:
            return "qwen3.7-max";
        case LLMVendor::custom:
            return "";
    }
    return "";
}

const std::vector<std::string>& vendorPresetModels(LLMVendor vendor) {
    static const std::vector<std::string> openai{"gpt-4o", "gpt-4o-mini", "gpt-4-turbo", "gpt-3.5-turbo"};
    static const std::vector<std::string> anthropic{"claude-3-5-sonnet-20241022", "claude-3-5-haiku-20241022",
                                                    "claude-3-opus-20240229"};
    static const std::vector<std::string> deepseek{"deepseek-v4-flash", "deepseek-v4-pro"};
    static const std::vector<std::string> ark{"doubao-seed-2-0-pro-260215", "doubao-seed-2-0-lite-260215",
                                              "doubao-seed-2-0-mini-260215",
                                              "doubao-seed-2-0-code-preview-260215"};
    static const std::vector<std::string> qwen{"qwen3.7-max", "qwen3.6-plus", "qwen3.6-flash"};
    static const std::vector<std::string> custom{"gpt-4o", "gpt-4o-mini", "claude-3-5-sonnet-20241022",
                                                 "deepseek-v4-flash"};
    switch (vendor) {
        case LLMVendor::openai:
            return openai;
        case LLMVendor::anthropic:
            return anthropic;
        case LLMVendor::deepseek:
            return deepseek;
        case LLMVendor::ark:
            return ark;
        case LLMVendor::qwen:
            return qwen;
        case LLMVendor::custom:
            return custom;
    }
    return custom;
}

}  // namespace pimo
