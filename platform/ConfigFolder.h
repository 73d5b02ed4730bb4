#pragma once

#include <filesystem>

namespace pimo::platform {

// The folder of Pimo's own settings files: $XDG_CONFIG_HOME/pimo, or ~/.config/pimo when that is
// unset or not absolute. The folder is not created.
std::filesystem::path pimoConfigFolder();

}  // namespace pimo::platform
