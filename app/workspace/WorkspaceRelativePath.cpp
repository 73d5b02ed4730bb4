#include "app/workspace/WorkspaceRelativePath.h"

#include "platform/Path.h"

namespace pimo {

std::optional<std::string> workspaceRelativePath(const std::filesystem::path& url, std::string_view rootPath) {
    const std::string path = platform::standardizedPath(url).string();
    std::string root(rootPath);
    if (root.empty() || root.back() != '/') root += '/';
    if (root.size() >= path.size() || path.compare(0, root.size(), root) != 0) return std::nullopt;
    return path.substr(root.size());
}

}  // namespace pimo
