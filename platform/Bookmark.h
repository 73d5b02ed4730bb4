#pragma once

#include <filesystem>
#include <optional>

#include "platform/Data.h"
#include "platform/Expected.h"

namespace pimo::platform {

// A remembered file or folder that survives restarts: its standardised path together with the
// device and inode it had when the bookmark was made. Resolving notices when the path now holds a
// different item (the folder was deleted and made again, or another one was moved there).
class Bookmark {
public:
    struct Resolution {
        std::filesystem::path path;
        // The path exists but is another item than the one bookmarked.
        bool isStale = false;
    };

    // Bookmark data for an existing item; fails with the stat(2) error (POSIX ENOENT when nothing is
    // there) or when the path is not valid UTF-8.
    static Expected<Data> create(const std::filesystem::path& path);

    // Nothing when the data cannot be decoded or nothing exists at the bookmarked path any more.
    static std::optional<Resolution> resolve(const Data& data);
};

}  // namespace pimo::platform
