/*
 * Decides whether an unconfirmed cursor-agent call's folder is allowed. refusal gathers the
 * absolute allowed folders, with the run's workspace first, resolves each one as the check runs,
 * and accepts the workspace if isWithin holds for any of them. Otherwise it returns a message that
 * lists them all.
 */
#include "app/automation/cursoragent/CursorAgentWorkspaceScope.h"

#include <filesystem>
#include <system_error>

#include "corvane/base/StandardizedPath.h"
#include "corvane/skills/PromptParts.h"

namespace pimo {
namespace {

// The path in its standard form with every link resolved as far as the path exists.
std::string resolved(const std::string& path) {
    std::error_code ignored;
    // weakly_canonical resolves links in the part of the path that exists and keeps the rest as
    // written. Errors are ignored, and an empty result falls back to the path as given.
    const auto canonical = std::filesystem::weakly_canonical(corvane::standardizedPath(path), ignored);
    return corvane::standardizedPath(canonical.empty() ? path : canonical.string());
}

}  // namespace

bool CursorAgentWorkspaceScope::isWithin(const std::string& folder, const std::string& root) {
    // "/dev/repo-other" matches the prefix "/dev/repo", but the next character is "-", not "/", so
    // it is not within. A root of "/" contains every absolute folder.
    if (root.empty() || folder.size() < root.size() || folder.compare(0, root.size(), root) != 0) return false;
    return folder.size() == root.size() || root == "/" || folder[root.size()] == '/';
}

std::optional<std::string> CursorAgentWorkspaceScope::refusal(const std::string& resolvedWorkspace,
                                                              const std::string& requested,
                                                              const std::string& runWorkspace) const {
    std::vector<std::string> allowed;
    // The settings are asked at every check. A missing function gives no extra folders, and empty
    // or relative entries are dropped.
    for (std::string& folder : allowed_ ? allowed_() : std::vector<std::string>{}) {
        if (!folder.empty() && folder.front() == '/') allowed.push_back(std::move(folder));
    }
    // The run's workspace goes first, so the refusal message lists it first.
    if (!runWorkspace.empty() && runWorkspace.front() == '/') allowed.insert(allowed.begin(), runWorkspace);
    for (const std::string& folder : allowed) {
        if (isWithin(resolvedWorkspace, resolved(folder))) return std::nullopt;
    }
    return "无人确认的 cursor-agent 调用只能在这些文件夹及其子文件夹中运行：" + corvane::join(allowed, "、") +
           "；拒绝的 workspace：" + requested;
}

}  // namespace pimo
