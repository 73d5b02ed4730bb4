#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace pimo::platform {

// The folder an application shares with its helper processes (the desktop widget): the group's
// identifier as a folder under the user's data folder, $XDG_DATA_HOME, or ~/.local/share when that
// is unset or not absolute. Nothing when neither gives an absolute folder. The folder is not created.
std::optional<std::filesystem::path> appGroupContainerURL(std::string_view groupIdentifier);

}  // namespace pimo::platform
