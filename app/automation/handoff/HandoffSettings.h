#pragma once

#include <string>
#include <string_view>

namespace pimo::platform {
class DefaultsStore;
}

namespace pimo {

// Where the developer's sources live, as the handoff prompt names them to the coordinator agent:
// the repository folder that cursor-agent works in, the folder where git may run and the packaging
// runbook. Each is read from the defaults store at every use; one that is missing or blank falls
// back to the shipped layout: the repository at ~/Developer/Pimo, git one folder above it and the
// runbook inside it, so setting the repository alone moves the other two along.
class HandoffSettings {
public:
    static constexpr std::string_view kCursorWorkspacePathKey = "handoffCursorWorkspacePath";
    static constexpr std::string_view kGitRootPathKey = "handoffGitRootPath";
    static constexpr std::string_view kRunbookPathKey = "handoffRunbookPath";

    HandoffSettings(const platform::DefaultsStore& store, std::string homeFolder);

    std::string cursorWorkspacePath() const;
    std::string gitRootPath() const;
    std::string runbookPath() const;

private:
    std::string stored(std::string_view key) const;

    const platform::DefaultsStore& store_;
    const std::string homeFolder_;
};

}  // namespace pimo
