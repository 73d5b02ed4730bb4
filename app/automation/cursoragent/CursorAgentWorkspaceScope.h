#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pimo {

// The folders cursor-agent may work in when nobody confirms the call: the run's own workspace and
// the source repository and git folder of the handoff settings, and every folder below them. A
// requested folder (resolved by the caller, once, as it opened it) and the allowed ones (in their
// standard form with links resolved) are compared one component at a time, so "/dev/repo-other"
// is not below "/dev/repo", and a link inside an allowed folder that leads elsewhere does not count
// as inside.
class CursorAgentWorkspaceScope {
public:
    // Gives the allowed folders at each check, so a change of the settings holds at once.
    using AllowedFolders = std::function<std::vector<std::string>()>;

    explicit CursorAgentWorkspaceScope(AllowedFolders allowed) : allowed_(std::move(allowed)) {}

    // Nothing when `resolvedWorkspace` (an existing folder's path with every link resolved) is
    // `runWorkspace`, an allowed folder or lies below one; else the text that tells the model why the
    // call is refused, naming the folder as the model gave it (`requested`).
    std::optional<std::string> refusal(const std::string& resolvedWorkspace, const std::string& requested,
                                       const std::string& runWorkspace) const;

    // Whether `folder` is `root` or lies below it, both already resolved (no trailing slash).
    static bool isWithin(const std::string& folder, const std::string& root);

private:
    AllowedFolders allowed_;
};

}  // namespace pimo
