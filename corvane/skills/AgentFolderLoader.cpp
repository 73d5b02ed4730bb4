#include "corvane/skills/AgentFolderLoader.h"

#include <algorithm>
#include <initializer_list>

#include "corvane/base/RegularFile.h"
#include "corvane/base/Text.h"
#include "corvane/skills/AgentRulesLoader.h"
#include "corvane/skills/AgentSkillLoader.h"
#include "corvane/skills/Paths.h"
#include "corvane/skills/PromptParts.h"

namespace corvane::AgentFolderLoader {
namespace {

constexpr std::string_view kFence = "---";

// The text of the first candidate under prompts/ that gives at least one character.
std::string firstPrompt(const std::filesystem::path& root, std::initializer_list<std::string> fileNames) {
    for (const auto& fileName : fileNames) {
        auto text = regular_file::readUtf8(root / "prompts" / fileName).value_or("");
        if (!text.empty()) return text;
    }
    return {};
}

AgentFolderContents contentsWithPrompt(const std::filesystem::path& root, std::string prompt) {
    return {std::move(prompt), AgentRulesLoader::load(root / "rules"), AgentSkillLoader{root}.loadSkills()};
}

std::vector<std::string_view> splitAtLineFeeds(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

AgentFolderContents load(const std::filesystem::path& agentFolder) {
    auto root = paths::standardized(agentFolder);
    return contentsWithPrompt(root, firstPrompt(root, {"AGENTS.md", "agent.md"}));
}

AgentFolderContents loadNamedPrompt(const std::filesystem::path& agentFolder, std::string_view name,
                                    const std::optional<std::vector<std::string>>& skillNames) {
    auto root = paths::standardized(agentFolder);
    auto contents = contentsWithPrompt(root, firstPrompt(root, {std::string(name) + ".md"}));
    if (skillNames) contents.skills = skillsNamedIn(std::move(contents.skills), *skillNames);
    return contents;
}

std::optional<std::string> stripFrontMatter(std::string_view text) {
    auto trimmed = text::trimWhitespaceAndNewlines(text);
    if (!trimmed.starts_with(kFence)) return nonEmpty(std::move(trimmed));
    auto lines = splitAtLineFeeds(trimmed);
    auto closing = std::find_if(lines.begin() + 1, lines.end(),
                                [](std::string_view line) { return text::trimWhitespace(line) == kFence; });
    if (closing == lines.end()) return trimmed;
    std::vector<std::string> body(closing + 1, lines.end());
    return nonEmpty(text::trimWhitespaceAndNewlines(join(body, "\n")));
}

}  // namespace corvane::AgentFolderLoader
