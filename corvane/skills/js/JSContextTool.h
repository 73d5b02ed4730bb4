#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/runtime/Tool.h"
#include "corvane/skills/js/JSSandbox.h"

namespace corvane {

// The tool "js_context": runs a piece of JavaScript, given inline as "source" or as a script file
// "sourcePath" below the skills root, in a fresh engine in a child process (JSSandbox) and returns
// its value as text. A script file must lie inside the skills root once links and ".." are
// resolved. A script runs at most until the sandbox's time limit, or until the call is stopped
// (its time-out in the agent loop); a script that is killed, exhausts a limit or crashes its
// process gives an "Error: " result. Never asks for confirmation.
class JSContextTool : public Tool {
public:
    static constexpr std::string_view kName = "js_context";
    static constexpr std::string_view kDisplayName = "执行脚本";
    // What the model is told after a failed call.
    static constexpr std::string_view kFailureHint =
        "[系统提示] js_context 执行出错，请仔细检查代码语法和逻辑后重新生成，确保 return "
        "正确的结果对象。不要重复读取已成功的文件，只需修正 js_context 调用本身。";

    JSContextTool(std::optional<std::filesystem::path> skillsRoot, JSSandbox sandbox);

    std::string name() const override;
    std::string displayName() const override;
    std::string description() const override;
    JSONSchemaObject parameters() const override;
    ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;
    std::optional<std::string> failureHint() const override;

    const std::optional<std::filesystem::path>& skillsRoot() const { return skillsRoot_; }

private:
    // The script file's text; nothing when it lies outside the skills root, cannot be read as
    // UTF-8 or is empty.
    std::optional<std::string> scriptAt(const std::string& sourcePath) const;

    const std::optional<std::filesystem::path> skillsRoot_;
    const JSSandbox sandbox_;
};

}  // namespace corvane
