#pragma once

#include <filesystem>
#include <optional>

namespace pimo::platform {

// The folder where the user's applications keep their data (in place of Application Support):
// $XDG_DATA_HOME, or ~/.local/share when that is unset or not absolute. Nothing when neither gives
// an absolute folder. The folder is not created.
std::optional<std::filesystem::path> userDataFolder();

}  // namespace pimo::platform
