#pragma once

#include <filesystem>

#include "corvane/base/ConfinedRoot.h"
#include "platform/Expected.h"

namespace pimo::platform {

// Opens the workspace folder `root` so that its files are reached only beneath it
// (corvane::ConfinedRoot): a missing folder, or a kernel that cannot confine, as an Error. The
// latter is also logged once, as every access to the workspace is refused for it.
Expected<corvane::ConfinedRoot> openConfinedRoot(const std::filesystem::path& root);

}  // namespace pimo::platform
