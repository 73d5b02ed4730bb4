#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/agent/tools/PimoToolRegistration.h"
#include "app/automation/cursoragent/CursorAgentWorkspaceScope.h"
#include "corvane/runtime/Tool.h"

namespace pimo {

class CursorAgent;

// The agent tool "cursor_agent": hands a coding task to the cursor-agent program on the user's
// machine, in agent mode (may write files and run commands; asks the user first, naming the
// folder it will work in) or plan mode (only analyses and advises), and answers with the
// program's reply. The program works in an existing folder given by absolute path, by default the
// workspace root. Stopping the call (the run's stop, its time-out per call) ends the program.
// A call nobody confirms (any call of an auto-approved run, and every plan-mode call, which never
// asks) may only work inside its scope; anything else is refused before the program starts.
//
// Holds no state of its own; calls may run at once on any thread.
class CursorAgentTool final : public corvane::Tool {
public:
    static constexpr const char* kName = "cursor_agent";

    // Offered by the chat and the handoff runs, on `cursorAgent`, working by default in the run
    // context's root with its cursor time-out. Calls nobody confirms stay in that root and in the
    // folders `allowedFolders` gives at each call (the source repository and git folder of the
    // handoff settings).
    static PimoToolRegistration registration(std::shared_ptr<const CursorAgent> cursorAgent,
                                             CursorAgentWorkspaceScope::AllowedFolders allowedFolders);

    CursorAgentTool(std::string name, std::string displayName, std::filesystem::path defaultWorkspace,
                    int defaultTimeoutMinutes, std::shared_ptr<const CursorAgent> cursorAgent,
                    CursorAgentWorkspaceScope scope, bool autoApproved);

    std::string name() const override { return name_; }
    std::string displayName() const override { return displayName_; }
    std::string description() const override;
    corvane::JSONSchemaObject parameters() const override;
    corvane::ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;
    std::optional<std::string> confirmationMessage(const nlohmann::json& arguments) const override;

    const std::filesystem::path& defaultWorkspace() const { return defaultWorkspace_; }
    int defaultTimeoutMinutes() const { return defaultTimeoutMinutes_; }
    // The call's time-out: "timeout_minutes" when it is a whole number above 0, else the default.
    double timeoutSeconds(const nlohmann::json& arguments) const;

private:
    // The folder the call works in: "workspace" when it is not blank, else the default.
    std::string workspaceArgument(const nlohmann::json& arguments) const;

    const std::string name_;
    const std::string displayName_;
    const std::filesystem::path defaultWorkspace_;
    const int defaultTimeoutMinutes_;
    const std::shared_ptr<const CursorAgent> cursorAgent_;
    const CursorAgentWorkspaceScope scope_;
    const bool autoApproved_;
};

}  // namespace pimo
