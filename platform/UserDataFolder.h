#pragma once

#include <filesystem>
#include <optional>

namespace pimo::platform {

// The folder where the user's applications keep their data (in place of Application Support):
// $XDG_DATA_HOME, or ~/.local/share when that is unset or not absolute. Nothing when neither gives
// an absolute folder. The folder is not created.
std::optional<std::filesystem::path> userDataFolder();

// The value of the environment variable `name` when it is an absolute path; the XDG base folders
// count only then.
std::optional<std::filesystem::path> absoluteEnvironmentPath(const char* name);

}  // namespace pimo::platform
