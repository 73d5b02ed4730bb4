#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "platform/Expected.h"

namespace pimo::platform {

// The bytes of a regular file. Anything else (a folder, a FIFO, a device) is refused without
// opening it for long, so a reader never blocks on a pipe someone left in the workspace. A file of
// more than `maximumBytes` is refused with EFBIG, also when it grows past the limit while read.
Expected<std::string> readFileContents(const std::filesystem::path& path,
                                       std::size_t maximumBytes = std::numeric_limits<std::size_t>::max());

// The failure of reading `path` as such a read reports it, also for a read through a confined folder.
Error readFailure(const std::error_code& failure, const std::filesystem::path& path);

}  // namespace pimo::platform
