#include "corvane/skills/AgentRulesLoader.h"

#include <system_error>
#include <vector>

#include "corvane/base/RegularFile.h"
#include "corvane/base/Text.h"
#include "corvane/skills/PromptParts.h"
#include "corvane/skills/TextComparison.h"

namespace corvane::AgentRulesLoader {
namespace {

bool isRuleFileName(const std::string& name) {
    return !name.starts_with('.') && text::lowercased(std::filesystem::path(name).extension().string()) == ".md";
}

// The names of the rule files, sorted; nothing when the folder cannot be listed.
std::vector<std::string> ruleFileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        auto name = entries->path().filename().string();
        if (isRuleFileName(name)) names.push_back(std::move(name));
    }
    if (error) return {};
    return text_comparison::sortedCanonically(std::move(names));
}

}  // namespace

std::string load(const std::filesystem::path& rulesFolder) {
    std::error_code error;
    if (!std::filesystem::is_directory(rulesFolder, error)) return {};
    PromptParts rules;
    for (const auto& name : ruleFileNames(rulesFolder)) {
        if (auto text = regular_file::readUtf8(rulesFolder / name)) rules.addTrimmed(*text);
    }
    return rules.joined();
}

}  // namespace corvane::AgentRulesLoader
