/*
 * Runs one "cursor_agent" call: execute checks the arguments in a fixed order (mode, prompt, a
 * leading "-", a known mode, an existing absolute folder, then the scope for calls nobody
 * confirms) before anything is started. The workspace is opened once as a descriptor, and its
 * kernel-resolved path is what the scope check, the "--workspace" option and the program's start
 * folder all use. commandLine is called first only to reject an unknown mode, then again with the
 * resolved path to build the real arguments. confirmationMessage asks the user only for agent
 * mode, and timeoutSeconds turns the call's minutes into seconds.
 */
#include "app/automation/cursoragent/CursorAgentTool.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/automation/cursoragent/CursorAgent.h"
#include "corvane/base/FileDescriptor.h"
#include "corvane/base/Text.h"
#include "corvane/skills/ToolArguments.h"

namespace pimo {

using corvane::ToolResult;
using corvane::tool_arguments::stringProperty;
using corvane::tool_arguments::text;

namespace {

// How many characters of the prompt the confirmation shows; a longer prompt is cut to this prefix.
constexpr std::size_t kConfirmationPromptCharacters = 200;

// The folder a call works in, opened once: what is checked, and where the program starts, is this
// folder, whatever becomes of the path that named it.
struct OpenedFolder {
    corvane::FileDescriptor descriptor;
    std::string resolvedPath;  // its path with every link resolved, as the kernel knows it
};

// Nothing when `path` is not an absolute path of an existing folder.
std::optional<OpenedFolder> openFolder(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    // O_PATH needs no read permission and only pins the folder; later renames or link swaps of
    // `path` do not change which folder is checked and used.
    corvane::FileDescriptor folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) return std::nullopt;
    std::array<char, 4096> resolved{};
    const std::string self = "/proc/self/fd/" + std::to_string(folder.get());
    // readlink does not add a terminating NUL, so the length is used as it is. A result that fills
    // the whole buffer may be cut short and is refused, as is any result not starting with "/".
    const ssize_t length = ::readlink(self.c_str(), resolved.data(), resolved.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= resolved.size() || resolved[0] != '/') return std::nullopt;
    return OpenedFolder{std::move(folder), std::string(resolved.data(), static_cast<std::size_t>(length))};
}

// The command line of a mode, or nothing for a mode the tool does not offer.
std::optional<std::vector<std::string>> commandLine(const std::string& mode, const std::string& workspace,
                                                    const std::string& prompt) {
    // In both modes the prompt is the last argument, after "--workspace" and its folder; plan mode
    // only adds "--mode plan".
    if (mode == "agent")
        return std::vector<std::string>{"--print",     "--output-format", "text",           "--force",
                                        "--workspace", workspace,         "--approve-mcps", prompt};
    if (mode == "plan")
        return std::vector<std::string>{"--print", "--output-format", "text",    "--mode",         "plan",
                                        "--force", "--workspace",     workspace, "--approve-mcps", prompt};
    return std::nullopt;
}

}  // namespace

CursorAgentTool::CursorAgentTool(std::string name, std::string displayName, std::filesystem::path defaultWorkspace,
                                 int defaultTimeoutMinutes, std::shared_ptr<const CursorAgent> cursorAgent,
                                 CursorAgentWorkspaceScope scope, bool autoApproved)
    : name_(std::move(name)),
      displayName_(std::move(displayName)),
      defaultWorkspace_(std::move(defaultWorkspace)),
      defaultTimeoutMinutes_(defaultTimeoutMinutes),
      cursorAgent_(std::move(cursorAgent)),
      scope_(std::move(scope)),
      autoApproved_(autoApproved) {}

std::string CursorAgentTool::description() const {
    return "调用本机的 cursor-agent 命令行 AI（headless 模式）。\nmode:\n  - agent: 允许写文件和执行命令，用于实施开发或修复\n"
           "  - plan: 只读规划/审查模式，用于分析代码并输出建议\nprompt: 任务描述\nworkspace: 可选的工作区目录，默认为 " +
           defaultWorkspace_.string() +
           "\nlabel: 可选标签，会写入 transcript 文件名，便于事后审阅\ntimeout_minutes: 可选，本次调用超时分钟数；不传则用任务默认值（" +
           std::to_string(defaultTimeoutMinutes_) +
           " 分钟）\n返回 stdout 文本（cursor-agent 的回复）；失败时返回错误信息。";
}

corvane::JSONSchemaObject CursorAgentTool::parameters() const {
    corvane::JSONSchemaProperty timeout{
        "integer", "本次调用超时分钟数；使用任务默认值（" + std::to_string(defaultTimeoutMinutes_) + " 分钟）请传 0"};
    return {"object",
            corvane::JSONSchemaProperties{
                {"mode", stringProperty("agent | plan", std::vector<std::string>{"agent", "plan"})},
                {"prompt", stringProperty("传给 cursor-agent 的 prompt 文本")},
                {"workspace", stringProperty("可选的工作区绝对路径")},
                {"label", stringProperty("可选标签（写入 transcript 文件名）")},
                {"timeout_minutes", timeout},
            },
            std::vector<std::string>{"mode", "prompt"}};
}

std::optional<std::string> CursorAgentTool::confirmationMessage(const nlohmann::json& arguments) const {
    // Plan mode, a missing mode and an unknown mode all return nothing, so no confirmation is
    // asked for them here.
    if (text(arguments, "mode") != "agent") return std::nullopt;
    return "调用 cursor-agent（agent 模式）执行：\n" +
           corvane::text::prefix(text(arguments, "prompt").value_or(""), kConfirmationPromptCharacters) + "\n工作区：" +
           workspaceArgument(arguments);
}

ToolResult CursorAgentTool::execute(const nlohmann::json& arguments, std::stop_token stop) {
    const auto mode = text(arguments, "mode");
    if (!mode) return ToolResult::failure("缺少参数: mode");
    // The prompt is trimmed before it is checked, so a prompt of only blanks counts as missing,
    // and " -x" is refused for its leading "-".
    const std::string prompt = corvane::text::trimWhitespaceAndNewlines(text(arguments, "prompt").value_or(""));
    if (prompt.empty()) return ToolResult::failure("缺少参数: prompt");
    // cursor-agent would read such a prompt as one of its options.
    if (prompt.front() == '-') return ToolResult::failure("prompt 不能以“-”开头（会被 cursor-agent 当作命令行选项）");
    const std::string workspace = workspaceArgument(arguments);
    // Called here only to reject an unknown mode before the filesystem is touched; the real
    // arguments are built below with the resolved path.
    if (!commandLine(*mode, workspace, prompt))
        return ToolResult::failure("不支持的 mode：" + *mode + "（仅 agent | plan）");
    const auto folder = openFolder(workspace);
    if (!folder) return ToolResult::failure("workspace 必须是已存在文件夹的绝对路径：" + workspace);
    // Only unconfirmed calls are scoped: every call of an auto-approved run, and plan mode, which
    // never asks. An agent-mode call in a confirmed run relies on the user's confirmation instead.
    if (autoApproved_ || *mode == "plan") {
        if (auto refusal = scope_.refusal(folder->resolvedPath, workspace, defaultWorkspace_.string()))
            return ToolResult::failure(*refusal);
    }
    const auto label = text(arguments, "label");
    // A label that is present but blank becomes an empty string, not the mode; only a missing
    // label falls back to the mode name.
    const std::string callLabel = label ? corvane::text::trimWhitespaceAndNewlines(*label) : *mode;

    // The resolved path goes into the arguments and the pinned descriptor goes alongside, so both
    // name the folder that was checked.
    auto reply =
        cursorAgent_->runCursorAgent(callLabel, prompt, nullptr, timeoutSeconds(arguments),
                                     *commandLine(*mode, folder->resolvedPath, prompt), stop, folder->descriptor.get());
    // The reply holds either a CursorAgentError or the program's stdout text.
    if (auto* error = std::get_if<CursorAgentError>(&reply)) return ToolResult::failure(error->description());
    return ToolResult::success(std::move(std::get<std::string>(reply)));
}

std::string CursorAgentTool::workspaceArgument(const nlohmann::json& arguments) const {
    const std::string given = corvane::text::trimWhitespaceAndNewlines(text(arguments, "workspace").value_or(""));
    // A missing or blank "workspace" falls back to the default. The result may still be relative;
    // openFolder refuses it later.
    return given.empty() ? defaultWorkspace_.string() : given;
}

double CursorAgentTool::timeoutSeconds(const nlohmann::json& arguments) const {
    double minutes = defaultTimeoutMinutes_;
    // Arguments that are not a JSON object keep the default time-out.
    const auto value = arguments.is_object() ? arguments.find("timeout_minutes") : arguments.end();
    if (arguments.is_object() && value != arguments.end() && value->is_number()) {
        const double given =
            value->is_number_unsigned() ? static_cast<double>(value->get<std::uint64_t>()) : value->get<double>();
        // A number without a fractional part is a whole number of minutes however it is written (30, 30.0).
        if (given > 0 && std::isfinite(given) && std::trunc(given) == given) minutes = given;
    }
    return minutes * 60;
}

}  // namespace pimo
