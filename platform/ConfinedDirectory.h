#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "corvane/base/FileDescriptor.h"

namespace pimo::platform {

// A folder whose files are opened relative to a descriptor of the folder itself, and only beneath
// it: "..", absolute symbolic links and links that lead out are refused by the kernel
// (openat2 with RESOLVE_BENEATH), so a name written by anyone never reaches a file elsewhere on the
// machine. Links that stay inside work. Reads from several threads at once are fine.
class ConfinedDirectory {
public:
    // Opens `root`; a folder that cannot be opened gives a directory in which every read fails.
    explicit ConfinedDirectory(const std::filesystem::path& root);

    // The text of the regular file at `file` (absolute under the root, or relative to it) when it
    // lies beneath the root, holds valid UTF-8 and has at most `maximumBytes`; nothing otherwise.
    // Pipes and devices are refused without blocking.
    std::optional<std::string> readUtf8(const std::filesystem::path& file, std::size_t maximumBytes) const;

private:
    std::filesystem::path root_;
    corvane::FileDescriptor descriptor_;
};

}  // namespace pimo::platform
