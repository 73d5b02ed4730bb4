#include "app/agent/PimoToolSimulationPatterns.h"

#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "corvane/base/Regex.h"

namespace pimo::PimoToolSimulationPatterns {

namespace {

struct NamedPattern {
    std::string_view name;
    corvane::Regex regex;
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kNamedPatterns{{
    {"explicit_tag", R"(\[(?:工具|Tool|Action|Function|Call)\][^\n]{0,200})"},
    {"did_action_zh", R"(已(?:覆盖)?(?:写入|读取|创建|更新|追加|删除|移动|重命名|浏览|查找)\s*[:：][^\n]{0,200})"},
    {"tool_result_echo", R"((?m)^\s*(?:已创建文件(?:夹)?|已删除|已移动|操作(?:成功|完成))\s*[:：][^\n]{0,200})"},
    {"fake_find_empty", R"([（\(]\s*无匹配项\s*[）\)])"},
    {"self_congratulation",
     R"(这次是真(?:实)?(?:的)?工具调用|本次为真实(?:的)?工具调用|全部(?:都)?是真实(?:的)?(?:工具)?调用)"},
    {"react_style_marker", R"((?m)^\s*(?:Thought|Action|Observation|Tool|Function call)\s*[:：])"},
    {"fake_frontmatter",
     R"((?m)^---\s*\n\s*title\s*:[^\n]{0,200}\n[\s\S]{0,500}?type\s*:\s*(?:plan|daily|note|task-list|project-plan|reference|review|handoff))"},
    {"violation_marker_echo", R"(系统提示[:：][^\n]{0,40}违规模拟工具调用[^\n]{0,200})"},
}};

constexpr std::string_view kWeakIntentPrefix =
    R"((?:让我|我来|我会|我已经?|马上|接下来|I will|I've|I have|Let me|Calling)[\s\S]{0,40})";

// Compiled once; the table is fixed and valid.
const std::vector<NamedPattern>& namedPatterns() {
    static const auto patterns = [] {
        std::vector<NamedPattern> compiled;
        for (const auto& [name, source] : kNamedPatterns) compiled.push_back({name, *corvane::Regex::compile(source)});
        return compiled;
    }();
    return patterns;
}

// Every ASCII character other than a letter or a digit escaped, so the name matches literally.
std::string escapedForPattern(std::string_view literal) {
    std::string escaped;
    for (const char c : literal) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !std::isalnum(byte) && c != ' ') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::optional<Hit> weakIntentHit(std::string_view answer, const std::string& toolName) {
    const auto regex = corvane::Regex::compile(std::string(kWeakIntentPrefix) + escapedForPattern(toolName));
    if (!regex) return std::nullopt;
    auto match = regex->firstMatch(answer);
    if (!match) return std::nullopt;
    return Hit{"weak_intent_" + toolName, toolName, match->groups[0].value_or("")};
}

}  // namespace

std::optional<Hit> firstNamedHit(std::string_view answer) {
    for (const auto& named : namedPatterns()) {
        if (auto match = named.regex.firstMatch(answer)) {
            return Hit{std::string(named.name), std::nullopt, match->groups[0].value_or("")};
        }
    }
    return std::nullopt;
}

std::optional<Hit> firstHit(std::string_view answer, const std::set<std::string>& toolNames) {
    if (answer.empty()) return std::nullopt;
    if (auto hit = firstNamedHit(answer)) return hit;
    for (const auto& name : toolNames) {
        if (name.empty()) continue;
        if (auto hit = weakIntentHit(answer, name)) return hit;
    }
    return std::nullopt;
}

}  // namespace pimo::PimoToolSimulationPatterns
