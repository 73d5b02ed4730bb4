#include "app/agent/AgentBundle.h"

#include <cstdlib>
#include <system_error>

#include "corvane/base/Logger.h"
#include "corvane/base/Text.h"
#include "corvane/skills/AgentFolderLoader.h"
#include "corvane/skills/AgentSkillPromptBuilder.h"

namespace pimo::AgentBundle {
namespace {

[[noreturn]] void fatal(const std::string& message) {
    corvane::Logger("com.kestrow.pimo", "agent").fault(message);
    std::abort();
}

bool isBlank(const std::string& text) { return corvane::text::trimWhitespaceAndNewlines(text).empty(); }

}  // namespace

std::optional<std::filesystem::path> locate() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const auto folder = executable.parent_path();
    for (const auto& candidate : {folder / "agent.bundle", folder / ".." / "share" / "pimo" / "agent.bundle"}) {
        if (std::filesystem::is_directory(candidate, error)) return candidate.lexically_normal();
    }
    return std::nullopt;
}

std::string loadBasePrompt(const std::optional<std::filesystem::path>& bundle) {
    if (!bundle) {
        fatal(
            "agent.bundle 缺失：无法定位 app bundle 中的 agent.bundle 资源，请检查 Xcode 工程的 Copy Bundle Resources 配置");
    }
    const auto contents = corvane::AgentFolderLoader::load(*bundle);
    if (isBlank(contents.prompt)) {
        fatal("agent.bundle 内容异常：prompts/AGENTS.md 为空或未能读取，bundle 路径=" + bundle->string());
    }
    std::optional<std::string> rules;
    if (!isBlank(contents.rules)) rules = contents.rules;
    std::string prompt = corvane::AgentSkillPromptBuilder::buildSystemPrompt(contents.prompt, rules, std::nullopt, {});
    if (isBlank(prompt)) fatal("基础 system prompt 构建失败：AgentSkillPromptBuilder 返回空值");
    return prompt;
}

}  // namespace pimo::AgentBundle
