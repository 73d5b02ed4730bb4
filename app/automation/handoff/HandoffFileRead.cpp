/*
 * Reads a handoff file through the coordinated reader, inside the workspace that is opened once
 * when the Reader is built.
 */
#include "app/automation/handoff/HandoffFileRead.h"

#include "platform/ConfinedFolder.h"

namespace pimo::handoff_file {

Reader::Reader(CoordinatedFileIO& io, const std::filesystem::path& root)
    : io_(io), workspace_(platform::openConfinedRoot(root)) {}

TextRead Reader::read(const std::filesystem::path& file, std::optional<struct stat>* status) const {
    // When the workspace failed to open at construction, every read returns that error as its text
    // and no file is touched.
    if (!workspace_) return {"读取失败: " + workspace_.error().localizedDescription, true};
    return io_.readTextWaitingForDownload(workspace_.value(), file, true, kDownloadTimeoutSeconds, {}, kMaximumBytes,
                                          status);
}

}  // namespace pimo::handoff_file
