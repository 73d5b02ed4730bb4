#include "corvane/skills/PromptParts.h"

#include "corvane/base/Text.h"

namespace corvane {

void PromptParts::addTrimmed(std::string_view text) { addUnlessEmpty(text::trimWhitespaceAndNewlines(text)); }

void PromptParts::addUnlessEmpty(std::string text) {
    if (!text.empty()) add(std::move(text));
}

void PromptParts::add(std::string text) { parts_.push_back(std::move(text)); }

std::string PromptParts::joined() const { return join(parts_, "\n\n"); }

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += separator;
        out += texts[i];
    }
    return out;
}

}  // namespace corvane
