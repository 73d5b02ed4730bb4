#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "app/workspace/CoordinatedFileIO.h"

namespace pimo::handoff_file {

// Handoff files are short task descriptions; anything larger is refused unread.
inline constexpr std::size_t kMaximumBytes = 8 * 1024 * 1024;
inline constexpr double kDownloadTimeoutSeconds = 90;

// The one way the automation reads handoff files: through the coordinated reader (waiting up to
// 90 s for a cloud download, ISO Latin-1 when the bytes are not UTF-8), for regular files of at most
// kMaximumBytes that lie inside the workspace with their links resolved. A link out of the
// workspace, a link loop, a pipe or an oversized file fails as text, like any other read failure,
// before anything is read. Made for one scan (folders are resolved once); safe to use from several
// threads at once.
class Reader {
public:
    Reader(CoordinatedFileIO& io, const std::filesystem::path& root);

    TextRead read(const std::filesystem::path& file) const;

private:
    // The path to read, or why the file may not be read.
    std::variant<std::filesystem::path, TextRead> confined(const std::filesystem::path& file) const;
    bool isInsideFolder(const std::filesystem::path& folder) const;

    CoordinatedFileIO& io_;
    std::filesystem::path workspace_;  // the root, links resolved
    mutable std::mutex mutex_;
    mutable std::map<std::string, bool, std::less<>> folders_;  // whether each folder resolves inside
};

}  // namespace pimo::handoff_file
