#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "app/agent/tools/PimoToolRegistration.h"
#include "corvane/base/Clock.h"
#include "corvane/runtime/Tool.h"

namespace pimo {

// The agent tool "task_archive": moves one task of a development task list into the day's archive
// file ("<archive_dir>/<yyyy-MM-dd>.md") and removes it from the list, both inside the workspace.
// The list is read again after the archive entry is written, and the task is found again in that
// text by its title and body: when the list changed so that it is no longer there, the list is
// left as it is and the call fails. Plain reads and atomic writes, without coordination or cloud
// waits. Asks for confirmation first. Failures come back as results beginning "Error: ".
//
// Holds no state of its own; calls may run at once on any thread off the UI thread.
class TaskArchiveTool final : public corvane::Tool {
public:
    static constexpr const char* kName = "task_archive";

    // Offered by the chat, on the root of the run's context; `clock` dates the archives.
    static PimoToolRegistration registration(const corvane::Clock& clock);

    // `workspaceRoot`: the root as a standardised absolute path without a trailing slash. `clock`
    // gives the archive's date.
    TaskArchiveTool(std::string name, std::string displayName, std::string workspaceRoot, const corvane::Clock& clock);

    std::string name() const override { return name_; }
    std::string displayName() const override { return displayName_; }
    std::string description() const override;
    corvane::JSONSchemaObject parameters() const override;
    corvane::ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;
    std::optional<std::string> confirmationMessage(const nlohmann::json& arguments) const override;

private:
    const std::string name_;
    const std::string displayName_;
    const std::string workspaceRoot_;
    const corvane::Clock& clock_;
};

}  // namespace pimo
