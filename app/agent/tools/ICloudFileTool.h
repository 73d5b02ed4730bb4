#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "app/agent/tools/PimoToolRegistration.h"
#include "corvane/base/Clock.h"
#include "corvane/base/ConfinedRoot.h"
#include "corvane/runtime/Tool.h"

namespace pimo::platform {
class MainThreadExecutor;
}  // namespace pimo::platform

namespace pimo {

class CoordinatedFileIO;
class CurrentDocumentTracker;

// The agent tool "icloud_file": reads and changes the files of the workspace with seven operations
// (read, write, mkdir, find, delete, move, rename). Every path must stay inside the workspace root,
// also after symbolic links are followed (an iCloud placeholder's name as the file it stands for);
// deletes and moves act on a link itself, and the root itself can be neither deleted, moved, renamed
// nor replaced by a move. Every operation goes through the confined workspace
// (corvane::ConfinedRoot), so a link that another process swaps in after the check leads nowhere
// outside either. Names are listed as one line of valid UTF-8 each. Reads wait for cloud downloads,
// writes are coordinated and atomic, moves never replace an existing item. Every delete and every
// write of the user's profile asks for confirmation first; a write of another day's Daily note is
// refused. Failures come back as results beginning "Error: "; nothing is thrown or logged.
//
// Holds no state of its own: calls may run at once. They block on file access, so run them off the
// UI thread. A write of the document open in an editor is told to the editor later, on the main
// thread.
class ICloudFileTool final : public corvane::Tool {
public:
    static constexpr const char* kName = "icloud_file";

    // Offered by the chat and the handoff runs, on the standardised root of the run's context.
    static PimoToolRegistration registration(CoordinatedFileIO& io, CurrentDocumentTracker& documents,
                                             platform::MainThreadExecutor& main, const corvane::Clock& clock);

    // `workspaceRoot`: the root as a standardised absolute path without a trailing slash.
    ICloudFileTool(std::string name, std::string displayName, std::string workspaceRoot, CoordinatedFileIO& io,
                   CurrentDocumentTracker& documents, platform::MainThreadExecutor& main, const corvane::Clock& clock);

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
    using Files = corvane::ConfinedRoot;
    using Path = std::filesystem::path;

    corvane::ToolResult run(const std::string& operation, const Files& files, const Path& item,
                            const nlohmann::json& arguments, std::stop_token stop);
    corvane::ToolResult read(const Files& files, const Path& item, std::stop_token stop);
    corvane::ToolResult write(const Files& files, const Path& item, const nlohmann::json& arguments);
    corvane::ToolResult makeFolder(const Files& files, const Path& item);
    corvane::ToolResult find(const Files& files, const Path& item, const nlohmann::json& arguments);
    corvane::ToolResult remove(const Files& files, const Path& item);
    corvane::ToolResult move(const Files& files, const Path& item, const nlohmann::json& arguments);
    corvane::ToolResult rename(const Files& files, const Path& item, const nlohmann::json& arguments);
    corvane::ToolResult moveItem(const Files& files, const Path& source, const Path& target);
    void tellEditorOfWrite(const std::filesystem::path& file, const std::string& content);

    const std::string name_;
    const std::string displayName_;
    const std::string workspaceRoot_;
    CoordinatedFileIO& io_;
    CurrentDocumentTracker& documents_;
    platform::MainThreadExecutor& main_;
    const corvane::Clock& clock_;
};

}  // namespace pimo
