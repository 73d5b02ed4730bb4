#pragma once

#include <filesystem>
#include <string>

#include "platform/Expected.h"

namespace pimo::platform {

// The bytes of a regular file. Anything else (a folder, a FIFO, a device) is refused without
// opening it for long, so a reader never blocks on a pipe someone left in the workspace.
Expected<std::string> readFileContents(const std::filesystem::path& path);

}  // namespace pimo::platform
