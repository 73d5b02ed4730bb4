#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace/RawValue.h"
#include "corvane/runtime/LLMProvider.h"

namespace pimo {

// The LLM vendor as the user chooses it in the settings. Its text is stored under "llm_provider"
// and names the vendor's keyring item ("profile.<text>").
enum class LLMVendor { openai, anthropic, deepseek, ark, qwen, custom };

template <>
struct RawValues<LLMVendor> {
    static constexpr std::array<RawValueEntry<LLMVendor>, 6> table{{
        {LLMVendor::openai, "openai"},
        {LLMVendor::anthropic, "anthropic"},
        {LLMVendor::deepseek, "deepseek"},
        {LLMVendor::ark, "ark"},
        {LLMVendor::qwen, "qwen"},
        {LLMVendor::custom, "custom"},
    }};
};

// Every vendor, in declared order.
inline constexpr std::array<LLMVendor, 6> allLLMVendors{LLMVendor::openai, LLMVendor::anthropic, LLMVendor::deepseek,
                                                        LLMVendor::ark,    LLMVendor::qwen,      LLMVendor::custom};

// The provider family the runtime talks to for the vendor: qwen is reached as a custom
// OpenAI-compatible endpoint.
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
