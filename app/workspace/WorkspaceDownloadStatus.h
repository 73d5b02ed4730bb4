#pragma once

namespace pimo {

// Where a workspace item stands with the cloud drive: not a cloud item, a cloud item present on this
// machine, being downloaded, or present only as its placeholder.
enum class WorkspaceDownloadStatus { local, synced, downloading, notDownloaded };

}  // namespace pimo
