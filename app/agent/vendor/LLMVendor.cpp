#include "app/agent/vendor/LLMVendor.h"

#include <algorithm>

namespace pimo {

const LLMVendorFacts& vendorFacts(LLMVendor vendor) {
    const auto row = std::find_if(llmVendorTable.begin(), llmVendorTable.end(),
                                  [vendor](const LLMVendorFacts& facts) { return facts.vendor == vendor; });
    return row != llmVendorTable.end() ? *row : llmVendorTable.back();
}

corvane::LLMProvider vendorProvider(LLMVendor vendor) { return vendorFacts(vendor).provider; }

std::string_view vendorDefaultModel(LLMVendor vendor) { return vendorFacts(vendor).defaultModel; }

const std::vector<std::string>& vendorPresetModels(LLMVendor vendor) {
    static const auto presets = [] {
        std::array<std::vector<std::string>, llmVendorTable.size()> lists;
        for (std::size_t i = 0; i < lists.size(); ++i) {
            const auto& models = llmVendorTable[i].presetModels;
            lists[i].assign(models.begin(), models.end());
        }
        return lists;
    }();
    return presets[static_cast<std::size_t>(&vendorFacts(vendor) - llmVendorTable.data())];
}

}  // namespace pimo
