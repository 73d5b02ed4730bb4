#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace/RawValue.h"
#include "corvane/runtime/LLMProvider.h"

namespace pimo {

// The LLM vendor as the user chooses it in the settings. Its text is stored under "llm_provider"
// and names the vendor's keyring item ("profile.<text>"). Everything else known of a vendor stands
// in its row of llmVendorTable below.
enum class LLMVendor { openai, anthropic, deepseek, ark, qwen, custom };

// The thinking options a vendor's profile keeps: only its own kind, or none.
enum class VendorThinking { none, deepSeek, qwen };

// One vendor's facts.
struct LLMVendorFacts {
    LLMVendor vendor;
    // The stored text.
    std::string_view rawValue;
    // The settings picker's label.
    std::string_view label;
    // The API key field's hint, shown as "API Key（<hint>）".
    std::string_view keyHint;
    // The provider family the runtime builds the client for (qwen is a custom OpenAI-compatible
    // endpoint).
    corvane::LLMProvider provider;
    // The model used when the user names none; empty when the vendor has none.
    std::string_view defaultModel;
    // The endpoint used when the user names none; empty leaves it to the runtime's provider default.
    std::string_view defaultBaseURL;
    // The models the settings offer, in order.
    std::span<const std::string_view> presetModels;
    VendorThinking thinking;
    // Whether the settings picker always lists the vendor (others only while they are the current one).
    bool offeredInPicker;
};

namespace vendor_presets {
inline constexpr std::string_view openai[]{"gpt-4o", "gpt-4o-mini", "gpt-4-turbo", "gpt-3.5-turbo"};
inline constexpr std::string_view anthropic[]{"claude-3-5-sonnet-20241022", "claude-3-5-haiku-20241022",
                                              "claude-3-opus-20240229"};
inline constexpr std::string_view deepseek[]{"deepseek-v4-flash", "deepseek-v4-pro"};
inline constexpr std::string_view ark[]{"doubao-seed-2-0-pro-260215", "doubao-seed-2-0-lite-260215",
                                        "doubao-seed-2-0-mini-260215", "doubao-seed-2-0-code-preview-260215"};
inline constexpr std::string_view qwen[]{"qwen3.7-max", "qwen3.6-plus", "qwen3.6-flash"};
inline constexpr std::string_view custom[]{"gpt-4o", "gpt-4o-mini", "claude-3-5-sonnet-20241022", "deepseek-v4-flash"};
}  // namespace vendor_presets

// Every vendor, one row each, in declared order: the one place that states what a vendor is.
inline constexpr std::array<LLMVendorFacts, 6> llmVendorTable{{
    {LLMVendor::openai, "openai", "OpenAI", "sk-...", corvane::LLMProvider::openAI, "gpt-4o", "",
     vendor_presets::openai, VendorThinking::none, false},
    {LLMVendor::anthropic, "anthropic", "Anthropic", "sk-ant-...", corvane::LLMProvider::anthropic,
     "claude-3-5-sonnet-20241022", "", vendor_presets::anthropic, VendorThinking::none, false},
    {LLMVendor::deepseek, "deepseek", "DeepSeek", "sk-...", corvane::LLMProvider::deepseek, "deepseek-v4-flash", "",
     vendor_presets::deepseek, VendorThinking::deepSeek, true},
    {LLMVendor::ark, "ark", "豆包 (Ark)", "火山引擎 API Key", corvane::LLMProvider::ark, "doubao-seed-2-0-pro-260215",
     "", vendor_presets::ark, VendorThinking::none, true},
    {LLMVendor::qwen, "qwen", "通义千问", "sk-...", corvane::LLMProvider::custom, "qwen3.7-max",
     "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", vendor_presets::qwen, VendorThinking::qwen,
     true},
    {LLMVendor::custom, "custom", "自定义", "API Key", corvane::LLMProvider::custom, "", "", vendor_presets::custom,
     VendorThinking::none, true},
}};

template <>
struct RawValues<LLMVendor> {
    static constexpr auto table = [] {
        std::array<RawValueEntry<LLMVendor>, llmVendorTable.size()> entries{};
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = {llmVendorTable[i].vendor, llmVendorTable[i].rawValue};
        return entries;
    }();
};

// Every vendor, in declared order.
inline constexpr auto allLLMVendors = [] {
    std::array<LLMVendor, llmVendorTable.size()> vendors{};
    for (std::size_t i = 0; i < vendors.size(); ++i) vendors[i] = llmVendorTable[i].vendor;
    return vendors;
}();

// The vendor's row.
const LLMVendorFacts& vendorFacts(LLMVendor vendor);
// The provider family the runtime talks to for the vendor.
corvane::LLMProvider vendorProvider(LLMVendor vendor);
// The model a vendor uses when the user names none; empty for `custom`, which has no default.
std::string_view vendorDefaultModel(LLMVendor vendor);
// The models the settings offer for the vendor, in order.
const std::vector<std::string>& vendorPresetModels(LLMVendor vendor);

}  // namespace pimo

// A vendor hashes as its text.
template <>
struct std::hash<pimo::LLMVendor> {
    std::size_t operator()(pimo::LLMVendor vendor) const noexcept {
        return std::hash<std::string_view>{}(pimo::rawValue(vendor));
    }
};
