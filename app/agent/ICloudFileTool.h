#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "app/agent/WorkspaceToolPath.h"
#include "corvane/base/Clock.h"
#include "corvane/runtime/Tool.h"

namespace pimo {

class CoordinatedFileIO;
class CurrentDocumentTracker;

// The agent tool "icloud_file": reads and changes the files of the workspace with seven operations
// (read, write, mkdir, find, delete, move, rename). Every path must stay inside the workspace root,
// also after symbolic links are followed; deletes and moves act on a link itself, and the root itself
// can be neither deleted, moved, renamed nor replaced by a move. Reads wait for cloud downloads,
// writes are coordinated and atomic, moves never replace an existing item. Every delete and every
// write of the user's profile asks for confirmation first; a write of another day's Daily note is
// refused. Failures come back as results beginning "Error: "; nothing is thrown or logged.
//
// Holds no state of its own: calls may run at once. They block on file access, so run them off the
// UI thread.
class ICloudFileTool final : public corvane::Tool {
public:
    // `workspaceRoot`: the root as a standardised absolute path without a trailing slash.
    ICloudFileTool(std::string name, std::string displayName, std::string workspaceRoot, CoordinatedFileIO& io,
                   CurrentDocumentTracker& documents, const corvane::Clock& clock);

    std::string name() const override { return name_; }
    std::string displayName() const override { return displayName_; }
    std::string description() const override;
    corvane::JSONSchemaObject parameters() const override;
    corvane::ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;

    std::optional<std::string> confirmationMessage(const nlohmann::json& arguments) const override;
    std::optional<std::string> confirmationTitle(const nlohmann::json& arguments) const override;
    std::optional<std::string> confirmationActionLabel(const nlohmann::json& arguments) const override;
    bool confirmationIsDestructive(const nlohmann::json& arguments) const override;
    // A "read" call reads its "path".
    std::optional<std::string> readPath(const nlohmann::json& arguments) const override;

    const std::string& workspaceRoot() const { return workspaceRoot_; }

private:
    using Item = WorkspaceToolPath::Resolved;

    corvane::ToolResult read(const Item& item, std::stop_token stop);
    corvane::ToolResult write(const Item& item, const nlohmann::json& arguments);
    corvane::ToolResult makeFolder(const Item& item);
    corvane::ToolResult find(const Item& item, const nlohmann::json& arguments);
    corvane::ToolResult remove(const Item& item);
    corvane::ToolResult move(const Item& item, const nlohmann::json& arguments);
    corvane::ToolResult rename(const Item& item, const nlohmann::json& arguments);
    corvane::ToolResult moveItem(const Item& source, const Item& target);
    void tellEditorOfWrite(const std::filesystem::path& file, const std::string& content);

    const std::string name_;
    const std::string displayName_;
    const std::string workspaceRoot_;
    CoordinatedFileIO& io_;
    CurrentDocumentTracker& documents_;
    const corvane::Clock& clock_;
};

}  // namespace pimo
