#pragma once

#include <string>
#include <vector>

namespace corvane {

// One name in a folder, as the folder lists it.
struct FolderEntry {
    std::string name;
    // A folder itself; a symbolic link to a folder is not one.
    bool isDirectory = false;

    bool operator==(const FolderEntry&) const = default;
};

// The names in the folder open at `folder` (a descriptor; O_PATH is enough), "." and ".." left out,
// in the order the folder lists them. Throws std::system_error with the errno when it cannot be
// listed.
std::vector<FolderEntry> folderEntries(int folder);

}  // namespace corvane
