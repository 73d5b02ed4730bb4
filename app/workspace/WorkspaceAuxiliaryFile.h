#pragma once

#include <filesystem>
#include <string>

#include "app/workspace/WorkspaceDownloadStatus.h"

namespace pimo {

// A file of the workspace tree that is neither a folder nor a Markdown document.
struct WorkspaceAuxiliaryFile {
    std::filesystem::path id;
    std::string name;
    WorkspaceDownloadStatus downloadStatus = WorkspaceDownloadStatus::local;

    bool operator==(const WorkspaceAuxiliaryFile&) const = default;
};

}  // namespace pimo
