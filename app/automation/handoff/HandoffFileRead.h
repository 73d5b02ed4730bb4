#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>

#include "app/workspace/CoordinatedFileIO.h"
#include "corvane/base/ConfinedRoot.h"
#include "platform/Expected.h"

namespace pimo::handoff_file {

// Handoff files are short task descriptions; anything larger is refused unread.
inline constexpr std::size_t kMaximumBytes = 8 * 1024 * 1024;
inline constexpr double kDownloadTimeoutSeconds = 90;

// The one way the automation reads handoff files: through the coordinated reader (waiting up to
// 90 s for a cloud download, ISO Latin-1 when the bytes are not UTF-8) in the confined workspace
// (corvane::ConfinedRoot), for regular files of at most kMaximumBytes. A link out of the workspace,
// a link loop, a pipe or an oversized file fails as text, like any other read failure, before
// anything is read. Made for one scan (the workspace is opened once); safe to use from several
// threads at once.
class Reader {
public:
    Reader(CoordinatedFileIO& io, const std::filesystem::path& root);

    // `status`, when given, receives the fstat of the descriptor a local file was read from.
    TextRead read(const std::filesystem::path& file, std::optional<struct stat>* status = nullptr) const;

private:
    CoordinatedFileIO& io_;
    platform::Expected<corvane::ConfinedRoot> workspace_;
};

}  // namespace pimo::handoff_file
