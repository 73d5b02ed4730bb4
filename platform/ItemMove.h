#pragma once

#include <filesystem>

#include "platform/Expected.h"

namespace pimo::platform {

// Moves the file, folder or symbolic link at `source` to `target` without ever replacing what is
// already at `target`: an existing target fails with EEXIST and both items stay as they were. A
// link is moved as a link, never followed. Within one file system the move is a single rename;
// across file systems the item is copied (links as links) and the source removed only once the copy
// is complete, and a copy that fails part way is removed again. The target's folder must exist.
Expected<void> moveItemWithoutReplacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace pimo::platform
