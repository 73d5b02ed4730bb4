#include "corvane/skills/FileTool.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "corvane/base/RegularFile.h"
#include "corvane/base/Text.h"
#include "corvane/skills/Paths.h"
#include "corvane/skills/PromptParts.h"
#include "corvane/skills/TextComparison.h"
#include "corvane/skills/ToolArguments.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDescription =
    "对指定路径的文件进行创建、读取、修改或查找。operation: 'create' 创建新文件（需 path 与 content），'read' 读取文件内容（需 path），'modify' 覆盖已有文件（需 path 与 content），'find' 在指定目录下查找/列出文件（path 为目录路径）。path 应为完整路径，由调用方负责拼接。";

// One call's path: as the caller wrote it (made absolute, for messages) and resolved (what the
// access rules are checked against and what the operation works on).
struct Target {
    fs::path shown;
    fs::path resolved;
};

enum class Access { Read, Write, Other };

Access accessOf(const std::string& operation) {
    if (operation == "read" || operation == "find") return Access::Read;
    if (operation == "create" || operation == "modify") return Access::Write;
    return Access::Other;
}

bool covers(const FileTool::AccessRule& rule, const fs::path& resolvedPath) {
    if (rule.pathPrefix.empty()) return false;
    auto prefix = paths::resolved(rule.pathPrefix);
    return prefix && paths::isWithin(resolvedPath, *prefix);
}

// The refusal of the access rules, or nothing when the operation may go ahead.
std::optional<ToolResult> accessRefusal(const std::vector<FileTool::AccessRule>& rules,
                                        const std::optional<fs::path>& resolvedPath, Access access) {
    std::vector<FileTool::AccessRule> matching;
    if (resolvedPath) {
        std::copy_if(rules.begin(), rules.end(), std::back_inserter(matching),
                     [&](const FileTool::AccessRule& rule) { return covers(rule, *resolvedPath); });
    }
    if (matching.empty()) return ToolResult::failure("路径不在允许访问的目录前缀内");
    auto any = [&](bool FileTool::AccessRule::*grant) {
        return std::any_of(matching.begin(), matching.end(), [&](const auto& rule) { return rule.*grant; });
    };
    if (access == Access::Read && !any(&FileTool::AccessRule::allowRead)) {
        return ToolResult::failure("当前路径配置禁止读操作（read/find）");
    }
    if (access == Access::Write && !any(&FileTool::AccessRule::allowWrite)) {
        return ToolResult::failure("当前路径配置禁止写操作（create/modify）");
    }
    return std::nullopt;
}

ToolResult find(const Target& target, const std::optional<std::string>& pattern) {
    std::error_code error;
    if (!fs::is_directory(target.resolved, error)) {
        return ToolResult::failure("目录不存在或不是目录：" + target.shown.string());
    }
    std::vector<std::string> names;
    fs::directory_iterator entries(target.resolved, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        names.push_back(text::sanitizeUtf8(entries->path().filename().string()));
    }
    if (error) return ToolResult::failure("查找失败: " + error.message());

    auto filter = text::trimWhitespaceAndNewlines(pattern.value_or(""));
    if (!filter.empty()) {
        std::erase_if(names, [&](const std::string& name) {
            return !text_comparison::containsIgnoringCaseAndDiacritics(name, filter);
        });
    }
    if (names.empty()) return ToolResult::success("(无匹配项)");
    std::sort(names.begin(), names.end());
    return ToolResult::success(join(names, "\n"));
}

ToolResult read(const Target& target) {
    std::error_code error;
    if (!fs::exists(target.resolved, error)) return ToolResult::failure("文件不存在: " + target.shown.string());
    std::string bytes;
    try {
        bytes = regular_file::read(target.resolved);
    } catch (const std::system_error& e) {
        return ToolResult::failure("读取失败: " + e.code().message());
    }
    if (!text::isValidUtf8(bytes)) return ToolResult::failure("文件不是有效 UTF-8 文本");
    return ToolResult::success(std::move(bytes));
}

ToolResult create(const Target& target, const std::string& content) {
    try {
        fs::create_directories(target.resolved.parent_path());
        regular_file::writeAtomically(target.resolved, content);
    } catch (const std::system_error& e) {
        return ToolResult::failure("创建失败: " + e.code().message());
    }
    return ToolResult::success("已创建文件: " + target.shown.string());
}

ToolResult modify(const Target& target, const std::string& content) {
    std::error_code error;
    if (!fs::exists(target.resolved, error)) {
        return ToolResult::failure("文件不存在，请先用 create 创建: " + target.shown.string());
    }
    try {
        regular_file::writeAtomically(target.resolved, content);
    } catch (const std::system_error& e) {
        return ToolResult::failure("修改失败: " + e.code().message());
    }
    return ToolResult::success("已修改文件: " + target.shown.string());
}

ToolResult run(const std::string& operation, const Target& target, const nlohmann::json& arguments) {
    auto content = tool_arguments::text(arguments, "content");
    if (operation == "find") return find(target, tool_arguments::text(arguments, "pattern"));
    if (operation == "read") return read(target);
    if (operation == "create") {
        return content ? create(target, *content) : ToolResult::failure("create 操作需要参数 content");
    }
    if (operation == "modify") {
        return content ? modify(target, *content) : ToolResult::failure("modify 操作需要参数 content");
    }
    return ToolResult::failure("不支持的 operation: " + operation + "，应为 create / read / modify / find");
}

}  // namespace

FileTool::FileTool(std::vector<AccessRule> rules) : rules_(std::move(rules)) {}

std::string FileTool::name() const { return std::string(kName); }

std::string FileTool::displayName() const { return std::string(kDisplayName); }

std::string FileTool::description() const { return std::string(kDescription); }

JSONSchemaObject FileTool::parameters() const {
    return {"object",
            JSONSchemaProperties{
                {"operation", tool_arguments::stringProperty(
                                  "操作类型", std::vector<std::string>{"create", "read", "modify", "find"})},
                {"path", tool_arguments::stringProperty("完整文件或目录路径（由调用方拼好）")},
                {"content", tool_arguments::stringProperty("文件内容，create 与 modify 时必填")},
                {"pattern", tool_arguments::stringProperty("仅 find 时有效：按名称包含该字符串过滤")},
            },
            std::vector<std::string>{"operation", "path"}};
}

ToolResult FileTool::execute(const nlohmann::json& arguments, std::stop_token) {
    auto operation = tool_arguments::text(arguments, "operation");
    if (!operation) return ToolResult::failure("缺少必要参数: operation");
    auto path = text::trimWhitespaceAndNewlines(tool_arguments::text(arguments, "path").value_or(""));
    if (path.empty()) return ToolResult::failure("缺少必要参数: path");
    if (text::contains(path, "..")) return ToolResult::failure("非法路径（不允许包含 ..）");

    auto resolved = paths::resolved(path);
    if (auto refusal = accessRefusal(rules_, resolved, accessOf(*operation))) return *refusal;
    return run(*operation, Target{paths::standardized(path), *resolved}, arguments);
}

std::optional<std::string> FileTool::readPath(const nlohmann::json& arguments) const {
    return tool_arguments::readOperationPath(arguments);
}

}  // namespace corvane
