#include "corvane/skills/js/JSContextTool.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "corvane/base/RegularFile.h"
#include "corvane/base/Text.h"
#include "corvane/skills/Paths.h"
#include "corvane/skills/ToolArguments.h"

namespace corvane {
namespace {

constexpr std::string_view kSourceKey = "source";
constexpr std::string_view kSourcePathKey = "sourcePath";
constexpr std::string_view kDescription =
    "在沙盒内执行 JavaScript 代码。传入 source（完整 JS 源码）或 sourcePath（bundle "
    "内脚本路径），执行后返回结果。必须遵守：1) 代码必须以 return 语句结束并返回结果，否则得到 undefined；2) "
    "需要重新赋值的变量用 let 而非 const，避免 Assignment to constant variable 错误；3) 禁止使用 "
    "console.log、alert、print 等调试代码。";

std::string trimmedArgument(const nlohmann::json& arguments, std::string_view key) {
    return text::trimWhitespaceAndNewlines(tool_arguments::text(arguments, key).value_or(""));
}

std::string secondsText(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::chrono::duration<double>(duration).count());
    return text;
}

ToolResult resultOf(const JSSandbox::Outcome& outcome, std::chrono::milliseconds timeLimit) {
    using Kind = JSSandbox::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::Value: return ToolResult::success(outcome.text);
        case Kind::Exception: return ToolResult::failure("JS 执行错误: " + outcome.text);
        case Kind::TimedOut:
            return ToolResult::failure("JS 执行超时：脚本运行超过 " + secondsText(timeLimit) + " 秒，已被中断");
        case Kind::Stopped: return ToolResult::failure("JS 执行已被中断");
        case Kind::Aborted: return ToolResult::failure("JS 执行错误: " + outcome.text);
        case Kind::Unavailable: break;
    }
    return ToolResult::failure("无法创建 JSContext");
}

}  // namespace

JSContextTool::JSContextTool(std::optional<std::filesystem::path> skillsRoot, JSSandbox sandbox)
    : skillsRoot_(std::move(skillsRoot)), sandbox_(std::move(sandbox)) {}

std::string JSContextTool::name() const { return std::string(kName); }

std::string JSContextTool::displayName() const { return std::string(kDisplayName); }

std::string JSContextTool::description() const { return std::string(kDescription); }

JSONSchemaObject JSContextTool::parameters() const {
    return {
        "object",
        JSONSchemaProperties{
            {std::string(kSourceKey), tool_arguments::stringProperty("JS 源码字符串，直接执行。与 sourcePath 二选一")},
            {std::string(kSourcePathKey),
             tool_arguments::stringProperty("相对 skills 根目录的脚本路径，从 bundle 加载后执行。与 source 二选一")},
        },
        std::vector<std::string>{}};
}

ToolResult JSContextTool::execute(const nlohmann::json& arguments, std::stop_token stop) {
    auto code = trimmedArgument(arguments, kSourceKey);
    auto sourcePath = trimmedArgument(arguments, kSourcePathKey);
    if (code.empty() && !sourcePath.empty() && skillsRoot_) {
        auto script = scriptAt(sourcePath);
        if (!script) return ToolResult::failure("无法从 sourcePath 加载脚本: " + sourcePath);
        code = std::move(*script);
    }
    if (code.empty()) {
        return ToolResult::failure("缺少代码来源：请提供 source（JS 源码）或 sourcePath（bundle 内脚本路径）");
    }
    return resultOf(sandbox_.run(code, std::move(stop)), sandbox_.limits().time);
}

std::optional<std::string> JSContextTool::failureHint() const { return std::string(kFailureHint); }

std::optional<std::string> JSContextTool::scriptAt(const std::string& sourcePath) const {
    // Appended below the root even when written with a leading "/", as a path component is.
    auto relative = std::filesystem::path(sourcePath).relative_path();
    auto root = paths::resolved(*skillsRoot_);
    auto file = paths::resolved(*skillsRoot_ / relative);
    if (!root || !file || !paths::isWithin(*file, *root) || *file == *root) return std::nullopt;
    auto script = regular_file::readUtf8(*file);
    if (!script || script->empty()) return std::nullopt;
    return script;
}

}  // namespace corvane
