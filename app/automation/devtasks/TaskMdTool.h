#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "app/agent/tools/PimoToolRegistration.h"
#include "app/automation/devtasks/DevTask.h"
#include "corvane/runtime/Tool.h"

namespace pimo {

class CoordinatedFileIO;
class ToolWorkspace;

// The agent tool "task_md": lists the tasks of a development task list ("开发任务.md" inside the
// workspace), sets one task's status and review comment, or removes one task. Reads wait for a
// cloud download, writes are coordinated and atomic. A list read only as ISO Latin-1 is listed but
// never written back, and an update that finds no status line to rewrite writes nothing and fails,
// so a reported change is one that is in the file. Removing asks for confirmation first.
// Failures come back as results beginning "Error: ".
//
// Holds no state of its own: calls may run at once. They block on file access, so run them off the
// UI thread.
class TaskMdTool final : public corvane::Tool {
public:
    static constexpr const char* kName = "task_md";

    // Offered by the chat and the handoff runs, on the root of the run's context.
    static PimoToolRegistration registration(CoordinatedFileIO& io);

    // `workspaceRoot`: the root as a standardised absolute path without a trailing slash.
    TaskMdTool(std::string name, std::string displayName, std::string workspaceRoot, CoordinatedFileIO& io);

    std::string name() const override { return name_; }
    std::string displayName() const override { return displayName_; }
    std::string description() const override;
    corvane::JSONSchemaObject parameters() const override;
    corvane::ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;
    std::optional<std::string> confirmationMessage(const nlohmann::json& arguments) const override;

private:
    using Path = std::filesystem::path;

    corvane::ToolResult list(const ToolWorkspace& workspace, const Path& file, std::stop_token stop);
    corvane::ToolResult update(const ToolWorkspace& workspace, const Path& file, const nlohmann::json& arguments,
                               std::stop_token stop);
    corvane::ToolResult remove(const ToolWorkspace& workspace, const Path& file, const nlohmann::json& arguments,
                               std::stop_token stop);
    // A list read for a change, and the task of the call in it.
    struct TaskInList {
        std::string text;
        DevTask task;
    };
    // The list's text (UTF-8 only, as it is written back) and its first task titled `title`, or the
    // failure that ends the call.
    std::variant<TaskInList, corvane::ToolResult> readTask(const ToolWorkspace& workspace, const Path& file,
                                                           const std::string& title, std::stop_token stop);
    corvane::ToolResult write(const ToolWorkspace& workspace, const Path& file, const std::string& text,
                              std::string success);

    const std::string name_;
    const std::string displayName_;
    const std::string workspaceRoot_;
    CoordinatedFileIO& io_;
};

}  // namespace pimo
