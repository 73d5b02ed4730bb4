/*
 * Checks the paths that a development-task tool call names against the workspace root, and opens
 * that root as a confined folder. open refuses an empty root and then opens the root. It resolves
 * each path through item in order and stops at the first refusal. item resolves a path by its
 * text, refusing ".." components and anything outside the root, and then asks the confined folder
 * whether any link on the way leads out. Each refusal is a failure result that gives the reason.
 */
#include "app/automation/devtasks/ToolWorkspace.h"

#include "app/agent/tools/WorkspaceToolPath.h"
#include "platform/ConfinedFolder.h"
#include "platform/Path.h"

namespace pimo {

using corvane::ToolResult;

std::string ToolWorkspace::rootOf(const std::filesystem::path& workspaceRoot) {
    // An empty root stays empty rather than being standardised, so open refuses it later.
    if (workspaceRoot.empty()) return {};
    return platform::standardizedPath(workspaceRoot).string();
}

std::variant<ToolWorkspace::Opened, ToolResult> ToolWorkspace::open(const std::string& root,
                                                                    std::initializer_list<std::string_view> paths) {
    if (root.empty()) return ToolResult::failure("没有打开工作区目录，无法访问文件");
    auto files = platform::openConfinedRoot(root);
    if (!files) return ToolResult::failure(files.error().localizedDescription);
    // The items start empty and are filled in the order of `paths`, so items[k] belongs to the
    // k-th path.
    Opened opened{ToolWorkspace(root, std::move(files.value())), {}};
    for (const std::string_view path : paths) {
        auto item = opened.workspace.item(path);
        // The first refused path ends the call, and later paths are never resolved.
        if (auto* refusal = std::get_if<ToolResult>(&item)) return std::move(*refusal);
        opened.items.push_back(std::move(std::get<std::filesystem::path>(item)));
    }
    return opened;
}

std::variant<std::filesystem::path, ToolResult> ToolWorkspace::item(std::string_view path) const {
    auto resolved = WorkspaceToolPath::resolve(path, root_, WorkspaceToolPath::ParentRule::asComponent);
    if (const auto* refused = std::get_if<WorkspaceToolPath::Refused>(&resolved)) {
        // A ".." component gets its own message, which quotes the path as given. Every other
        // refusal is reported as out of bounds with the standardised form.
        if (refused->refusal == WorkspaceToolPath::Refusal::parentReference) {
            return ToolResult::failure("非法路径（不允许 ..）：" + std::string(path));
        }
        return outOfBounds(refused->standardized);
    }
    auto& item = std::get<std::filesystem::path>(resolved);
    // Resolving by text does not see links, so a path that lies inside the root but whose link
    // points out is refused here.
    if (auto refusal = linkRefusal(item)) return std::move(*refusal);
    return std::move(item);
}

std::optional<ToolResult> ToolWorkspace::linkRefusal(const std::filesystem::path& item) const {
    // FinalLink::follow makes the item itself count when it is a link, not only the folders above
    // it.
    if (!files_.leadsOutside(item, corvane::ConfinedRoot::FinalLink::follow)) return std::nullopt;
    return outOfBounds(item.string());
}

ToolResult ToolWorkspace::outOfBounds(const std::string& standardized) const {
    return ToolResult::failure("路径越界：只允许访问工作区目录 " + root_ + " 内的文件（路径解析结果：" + standardized +
                               "）");
}

}  // namespace pimo
