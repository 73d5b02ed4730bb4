#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corvane/base/ConfinedRoot.h"
#include "corvane/runtime/ToolResult.h"

namespace pimo {

// The workspace folder that the development-task file tools (task_md, task_archive, copy_file)
// work in during one call, and the check of the paths the call names. A path is absolute within
// the workspace root or relative to it, has no ".." anywhere, and no symbolic link on its way
// leads out; anything else is refused with a result that says why, before anything is read or
// written. Every access then goes through the confined folder, so a link swapped in after the
// check leads nowhere outside either.
class ToolWorkspace {
public:
    using FinalLink = corvane::ConfinedRoot::FinalLink;

    // The workspace at `root` (standardised, absolute, without a trailing slash); the failure to
    // open it as the call's result.
    static std::variant<ToolWorkspace, corvane::ToolResult> open(const std::string& root);

    // The standardised absolute path that `path` (trimmed, not empty) names, when it lies inside and
    // the links on its way (and its own, unless `finalLink` acts on it) stay inside.
    std::variant<std::filesystem::path, corvane::ToolResult> item(std::string_view path,
                                                                  FinalLink finalLink = FinalLink::follow) const;
    // The refusal of an item whose links lead out, nothing when they stay inside.
    std::optional<corvane::ToolResult> linkRefusal(const std::filesystem::path& item,
                                                   FinalLink finalLink = FinalLink::follow) const;

    const corvane::ConfinedRoot& files() const { return files_; }

private:
    ToolWorkspace(std::string root, corvane::ConfinedRoot files) : root_(std::move(root)), files_(std::move(files)) {}

    corvane::ToolResult outOfBounds(const std::string& standardized) const;

    std::string root_;
    corvane::ConfinedRoot files_;
};

}  // namespace pimo
