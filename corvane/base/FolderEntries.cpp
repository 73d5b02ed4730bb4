/*
 * Lists a folder held by descriptor through a fresh directory stream of its own, skipping "." and
 * "..", and marks the names that are folders, calling stat only where the listing gives no type.
 */
#include "corvane/base/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace corvane {
namespace {

bool isDirectoryEntry(int folder, const dirent& entry) {
    // Without a type from the listing, fstatat without following links decides; a link to a
    // folder, or a failed stat, counts as no folder.
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat info {};
    return ::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<FolderEntry> folderEntries(int folder) {
    // A descriptor of its own, which the listing takes over and closes.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) throw std::system_error(errno, std::generic_category());
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(listed), &::closedir);
    if (!directory) {
        const int error = errno;
        ::close(listed);
        throw std::system_error(error, std::generic_category());
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        // Cleared first because readdir returns null both at the end and on error, and only errno
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0) throw std::system_error(errno, std::generic_category());
            return entries;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({name, isDirectoryEntry(::dirfd(directory.get()), *entry)});
    }
}

}  // namespace corvane
