#include "app/agent/WorkspaceToolPath.h"

#include <optional>
#include <system_error>

#include "corvane/base/Text.h"
#include "corvane/skills/Paths.h"
#include "platform/FileStatus.h"
#include "platform/Path.h"

namespace pimo {
namespace {

// The path with every link resolved: the longest part that exists is made canonical and the rest,
// which does not exist yet, is appended as written. Nothing when that part cannot be made canonical
// (a dangling link, a loop, a folder that cannot be searched).
std::optional<std::filesystem::path> resolvedOnDisk(const std::filesystem::path& path) {
    std::filesystem::path existing = path;
    std::filesystem::path rest;
    while (!platform::itemExists(existing)) {
        if (!existing.has_relative_path()) break;
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
    std::error_code error;
    auto canonical = std::filesystem::canonical(existing, error);
    if (error) return std::nullopt;
    return rest.empty() ? canonical : canonical / rest;
}

std::optional<std::filesystem::path> resolvedItem(const std::filesystem::path& named,
                                                  WorkspaceToolPath::LastComponent lastComponent) {
    if (lastComponent == WorkspaceToolPath::LastComponent::follow) return resolvedOnDisk(named);
    auto folder = resolvedOnDisk(named.parent_path());
    if (!folder) return std::nullopt;
    return *folder / named.filename();
}

}  // namespace

std::string WorkspaceToolPath::standardizedAbsolute(std::string_view path, const std::string& root) {
    const std::string absolute =
        corvane::text::startsWith(path, "/") ? std::string(path) : root + "/" + std::string(path);
    return platform::standardizedPath(absolute).string();
}

std::variant<WorkspaceToolPath::Resolved, WorkspaceToolPath::Refused> WorkspaceToolPath::resolve(
    std::string_view path, const std::string& root, LastComponent lastComponent) {
    if (corvane::text::contains(path, "..")) return Refused{Refusal::parentReference, {}};
    const std::string standardized = standardizedAbsolute(path, root);
    const Refused outOfBounds{Refusal::outOfBounds, standardized};
    if (standardized != root && !corvane::text::startsWith(standardized, root + "/")) return outOfBounds;

    const std::filesystem::path named = standardized;
    const auto resolvedRoot = resolvedOnDisk(root);
    // The root's own last component is always followed: a workspace folder may itself be a link.
    const auto onDisk = standardized == root ? resolvedRoot : resolvedItem(named, lastComponent);
    if (!resolvedRoot || !onDisk || !corvane::paths::isWithin(*onDisk, *resolvedRoot)) return outOfBounds;
    return Resolved{named, *onDisk};
}

}  // namespace pimo
