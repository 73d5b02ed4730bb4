#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/Expected.h"

namespace pimo::platform {

struct AtomicWriteOptions {
    // The exact mode of the written file. Without it a replaced file keeps its mode and a new file
    // gets 0666 less the process umask.
    std::optional<mode_t> mode;
};

// Replaces `target` with `bytes` so that every reader sees either the old or the new contents, never
// a mix, and a failure at any point leaves the old file as it was. The bytes go to a temporary file
// in the same folder, which is flushed to disk and then renamed over the target; the folder is
// flushed after the rename. The parent folder must exist. A symbolic link at `target` is replaced
// by the file, not followed.
Expected<void> writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                   AtomicWriteOptions options = {});

}  // namespace pimo::platform
