#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvane/base/ConfinedRoot.h"
#include "corvane/runtime/ToolResult.h"

namespace pimo {

// The workspace folder that the development-task file tools (task_md, task_archive, copy_file)
// work in during one call, and the check of the paths the call names. A path is absolute within
// the workspace root or relative to it, has no ".." component, and no symbolic link on its way
// leads out; anything else is refused with a result that says why, before anything is read or
// written. Every access then goes through the confined folder, so a link swapped in after the
// check leads nowhere outside either.
class ToolWorkspace {
public:
    struct Opened;

    // The workspace at `root` (standardised, absolute, without a trailing slash) and the items that
    // `paths` (trimmed, not empty) name, as standardised absolute paths, in their order; or the
    // refusal of the first path that does not lie inside or whose links lead out, or the failure to
    // open the workspace, as the call's result.
    // The root of a run's context as the tools take it: standardised, or empty without a root.
    static std::string rootOf(const std::filesystem::path& workspaceRoot);

    static std::variant<Opened, corvane::ToolResult> open(const std::string& root,
                                                          std::initializer_list<std::string_view> paths);

    // The refusal of an item whose links (its own included) lead out, nothing when they stay inside.
    std::optional<corvane::ToolResult> linkRefusal(const std::filesystem::path& item) const;

    const corvane::ConfinedRoot& files() const { return files_; }

private:
    ToolWorkspace(std::string root, corvane::ConfinedRoot files) : root_(std::move(root)), files_(std::move(files)) {}

    std::variant<std::filesystem::path, corvane::ToolResult> item(std::string_view path) const;
    corvane::ToolResult outOfBounds(const std::string& standardized) const;

    std::string root_;
    corvane::ConfinedRoot files_;
};

struct ToolWorkspace::Opened {
    ToolWorkspace workspace;
    std::vector<std::filesystem::path> items;
};

}  // namespace pimo
