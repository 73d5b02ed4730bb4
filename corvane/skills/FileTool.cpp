#include "corvane/skills/FileTool.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/base/ConfinedRoot.h"
#include "corvane/base/ConfinementError.h"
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

constexpr std::string_view kOutsideRules = "路径不在允许访问的目录前缀内";
constexpr std::string_view kUnconfinable =
    "此系统的内核无法把文件访问限制在允许的目录内（需要 Linux 5.6 或更新版本），为安全起见不读写文件。";

// One call's path: as the caller wrote it (made absolute, for messages), and where the operation
// works: below the folder of the rule that grants it, which the operation cannot leave.
struct Target {
    fs::path shown;
    fs::path ruleFolder;  // resolved
    fs::path inside;      // the resolved path relative to the rule's folder
};

enum class Access { Read, Write, Other };

Access accessOf(const std::string& operation) {
    if (operation == "read" || operation == "find") return Access::Read;
    if (operation == "create" || operation == "modify") return Access::Write;
    return Access::Other;
}

bool grants(const FileTool::AccessRule& rule, Access access) {
    if (access == Access::Read) return rule.allowRead;
    if (access == Access::Write) return rule.allowWrite;
    return true;
}

// The rules that cover the resolved path, each with its resolved folder.
std::vector<std::pair<FileTool::AccessRule, fs::path>> coveringRules(const std::vector<FileTool::AccessRule>& rules,
                                                                     const fs::path& resolvedPath) {
    std::vector<std::pair<FileTool::AccessRule, fs::path>> covering;
    for (const auto& rule : rules) {
        if (rule.pathPrefix.empty()) continue;
        auto prefix = paths::resolved(rule.pathPrefix);
        if (prefix && paths::isWithin(resolvedPath, *prefix)) covering.emplace_back(rule, std::move(*prefix));
    }
    return covering;
}

// Where the operation may work, or the refusal of the access rules. Of the rules that grant it, the
// one with the widest folder is taken, so that links within any of them keep working.
std::variant<Target, ToolResult> targetOf(const std::vector<FileTool::AccessRule>& rules, const std::string& path,
                                          Access access) {
    const auto resolvedPath = paths::resolved(path);
    const auto covering = resolvedPath ? coveringRules(rules, *resolvedPath) : decltype(coveringRules(rules, {})){};
    if (covering.empty()) return ToolResult::failure(std::string(kOutsideRules));
    const auto widest = std::min_element(covering.begin(), covering.end(), [&](const auto& a, const auto& b) {
        if (grants(a.first, access) != grants(b.first, access)) return grants(a.first, access);
        return std::distance(a.second.begin(), a.second.end()) < std::distance(b.second.begin(), b.second.end());
    });
    if (!grants(widest->first, access)) {
        return ToolResult::failure(access == Access::Read ? "当前路径配置禁止读操作（read/find）"
                                                          : "当前路径配置禁止写操作（create/modify）");
    }
    return Target{paths::standardized(path), widest->second, resolvedPath->lexically_relative(widest->second)};
}

// The failure text of an operation: a link that leads out of the rule's folder is refused like any
// other path outside the rules, and a kernel that cannot confine is named in the user's words.
ToolResult failure(std::string_view prefix, const std::system_error& error) {
    if (error.code() == ConfinementError::outsideRoot) return ToolResult::failure(std::string(kOutsideRules));
    if (error.code() == ConfinementError::unsupportedKernel) return ToolResult::failure(std::string(kUnconfinable));
    return ToolResult::failure(std::string(prefix) + error.code().message());
}

ToolResult find(const ConfinedRoot& folder, const Target& target, const std::optional<std::string>& pattern) {
    if (!folder.isFolder(target.inside)) return ToolResult::failure("目录不存在或不是目录：" + target.shown.string());
    std::vector<std::string> names;
    try {
        for (const auto& entry : folder.list(target.inside)) names.push_back(text::displayableName(entry.name));
    } catch (const std::system_error& error) {
        return failure("查找失败: ", error);
    }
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

ToolResult read(const ConfinedRoot& folder, const Target& target) {
    if (folder.presence(target.inside) == ConfinedRoot::Presence::absent) {
        return ToolResult::failure("文件不存在: " + target.shown.string());
    }
    std::string bytes;
    try {
        bytes = folder.read(target.inside);
    } catch (const std::system_error& error) {
        return failure("读取失败: ", error);
    }
    if (!text::isValidUtf8(bytes)) return ToolResult::failure("文件不是有效 UTF-8 文本");
    return ToolResult::success(std::move(bytes));
}

ToolResult create(const ConfinedRoot& folder, const Target& target, const std::string& content) {
    try {
        folder.createFolders(target.inside.parent_path());
        folder.writeAtomically(target.inside, content);
    } catch (const std::system_error& error) {
        return failure("创建失败: ", error);
    }
    return ToolResult::success("已创建文件: " + target.shown.string());
}

ToolResult modify(const ConfinedRoot& folder, const Target& target, const std::string& content) {
    if (folder.presence(target.inside) == ConfinedRoot::Presence::absent) {
        return ToolResult::failure("文件不存在，请先用 create 创建: " + target.shown.string());
    }
    try {
        folder.writeAtomically(target.inside, content);
    } catch (const std::system_error& error) {
        return failure("修改失败: ", error);
    }
    return ToolResult::success("已修改文件: " + target.shown.string());
}

ToolResult runIn(const ConfinedRoot& folder, const std::string& operation, const Target& target,
                 const nlohmann::json& arguments) {
    auto content = tool_arguments::text(arguments, "content");
    if (operation == "find") return find(folder, target, tool_arguments::text(arguments, "pattern"));
    if (operation == "read") return read(folder, target);
    if (operation == "create") {
        return content ? create(folder, target, *content) : ToolResult::failure("create 操作需要参数 content");
    }
    return content ? modify(folder, target, *content) : ToolResult::failure("modify 操作需要参数 content");
}

// Runs the operation below the rule's folder, opened confined. A rule's folder that does not exist
// yet holds nothing to read; a create makes it first.
ToolResult run(const std::string& operation, const Target& target, const nlohmann::json& arguments) {
    if (accessOf(operation) == Access::Other) {
        return ToolResult::failure("不支持的 operation: " + operation + "，应为 create / read / modify / find");
    }
    std::error_code ignored;
    if (operation == "create") fs::create_directories(target.ruleFolder, ignored);
    std::optional<ConfinedRoot> folder;
    try {
        folder = ConfinedRoot::open(target.ruleFolder);
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) return failure("访问失败: ", error);
        if (operation == "find") return ToolResult::failure("目录不存在或不是目录：" + target.shown.string());
        if (operation == "read") return ToolResult::failure("文件不存在: " + target.shown.string());
        if (operation == "modify")
            return ToolResult::failure("文件不存在，请先用 create 创建: " + target.shown.string());
        return failure("创建失败: ", error);
    }
    return runIn(*folder, operation, target, arguments);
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

    auto target = targetOf(rules_, path, accessOf(*operation));
    if (auto* refusal = std::get_if<ToolResult>(&target)) return *refusal;
    return run(*operation, std::get<Target>(target), arguments);
}

std::optional<std::string> FileTool::readPath(const nlohmann::json& arguments) const {
    return tool_arguments::readOperationPath(arguments);
}

}  // namespace corvane
