#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pimo {

// The path of `url` relative to the workspace root `rootPath` (given standardised): the rest of the
// standardised path after the root and a "/". Nothing for the root itself, for paths outside it, and
// for a sibling whose name merely begins with the root folder's name (/a/bc for the root /a/b).
std::optional<std::string> workspaceRelativePath(const std::filesystem::path& url, std::string_view rootPath);

}  // namespace pimo
