#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/CopyLimits.h"
#include "corvane/base/FileDescriptor.h"
#include "corvane/base/FolderEntries.h"

namespace corvane {

// A folder whose contents are reached only beneath it: nothing outside can be read, written,
// listed, moved or removed through it, neither by ".." nor by a symbolic link, also not by one that
// another process swaps in while an operation runs. The folder is held open, every path is resolved
// by the kernel beneath that descriptor (openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS), and
// every operation acts on descriptors it opened itself, never on a path looked up a second time.
// Links that stay inside keep working: relative ones, and absolute ones that name the folder by its
// path. A link that leads out fails with ConfinementError::outsideRoot. (A hard link to an outside
// file is an inside file; only someone with access to both can make one.)
//
// Paths are relative to the folder, or absolute within path(). Failures throw std::system_error:
// a ConfinementError, or the errno of the call that failed. The object is immutable: one instance
// may serve several threads at once.
class ConfinedRoot {
public:
    // Whether the last component of a path is followed when it is a symbolic link.
    enum class FinalLink { follow, actOnLink };
    using Entry = FolderEntry;

    // Opens `folder`. Links on the way to it are followed: the folder itself is the caller's choice.
    // Fails with the errno of opening it, or with ConfinementError::unsupportedKernel on a kernel
    // that cannot resolve beneath a folder (before Linux 5.6).
    static ConfinedRoot open(const std::filesystem::path& folder);

    // The folder's absolute path, standardised.
    const std::filesystem::path& path() const { return path_; }
    // `path` relative to the folder: a relative path as it is (without "." components), an absolute
    // one with the folder's path (or its canonical path) taken off the front. Nothing for an
    // absolute path elsewhere. The empty path is the folder itself.
    std::optional<std::filesystem::path> relativePathOf(const std::filesystem::path& path) const;

    // The item opened with open(2) `flags` (O_CLOEXEC is added).
    FileDescriptor openItem(const std::filesystem::path& path, int flags,
                            FinalLink finalLink = FinalLink::follow) const;
    // The item's status; nothing when no item is there (ENOENT, ENOTDIR).
    std::optional<struct stat> status(const std::filesystem::path& path, FinalLink finalLink = FinalLink::follow) const;
    // Whether an item is at the path: `outside` when the path or a link on its way leads out of the
    // folder, `absent` also when the item cannot be reached (a folder on the way that cannot be
    // searched, a loop of links). Never throws.
    enum class Presence { absent, present, outside };
    Presence presence(const std::filesystem::path& path, FinalLink finalLink = FinalLink::follow) const;
    // Whether a folder is at the path, links that stay inside followed. Never throws.
    bool isFolder(const std::filesystem::path& path) const;
    // Whether the part of the path that exists leads out of the folder. Parts that do not exist yet
    // stay inside once made, so a path to a new file in new folders does not.
    bool leadsOutside(const std::filesystem::path& path, FinalLink finalLink) const;

    // The bytes of a regular file, as regular_file::read reads them.
    std::string read(const std::filesystem::path& path,
                     std::size_t maximumBytes = std::numeric_limits<std::size_t>::max()) const;
    // The text of a regular file of valid UTF-8 within the size limit; nothing when it cannot be read
    // (also when it leads out of the folder), is larger or is not UTF-8. Never throws.
    std::optional<std::string> readUtf8(const std::filesystem::path& path,
                                        std::size_t maximumBytes = std::numeric_limits<std::size_t>::max()) const;
    // The names in a folder, as folderEntries lists them.
    std::vector<Entry> list(const std::filesystem::path& folder) const;

    // Replaces the file atomically, as regular_file::writeAtomically does; a link at `path` that
    // stays inside is followed and its target replaced. The parent folder must exist.
    void writeAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::optional<mode_t> mode = std::nullopt) const;
    // Makes the folder and every missing folder above it; an existing folder is no error.
    void createFolders(const std::filesystem::path& folder) const;
    // Removes the file, or the folder with everything in it; a link itself, never its target.
    void remove(const std::filesystem::path& path) const;
    // Moves the item to `target` without ever replacing an item there (EEXIST); a link moves as
    // itself. Across file systems the item is copied, links as links, and the source removed once
    // the copy is complete; a copy that fails part way is removed again. The target's folder must
    // exist.
    void moveWithoutReplacing(const std::filesystem::path& source, const std::filesystem::path& target) const;
    // Copies the item to `target`: a folder with everything in it, a link as itself, a regular file
    // with its mode and its holes. Every item of the copy is created exclusively, so an item at
    // `target`, also one made while the copy starts, is never replaced (EEXIST). A folder is never
    // copied into itself or below itself (EINVAL). Past `limits`, or once `stop` is requested
    // (checked between items and between blocks of data), the copy fails with a CopyError. A copy
    // that fails part way is removed again. The target's folder must exist.
    void copyWithoutReplacing(const std::filesystem::path& source, const std::filesystem::path& target,
                              const CopyLimits& limits = {}, std::stop_token stop = {}) const;

private:
    // Where an item is: its folder, held open, and its name in it ("." for the folder itself).
    struct Location {
        FileDescriptor owned;  // closed when the folder is the root
        int folder;
        std::string name;
    };

    ConfinedRoot(std::filesystem::path path, std::filesystem::path canonicalPath, FileDescriptor descriptor);

    std::filesystem::path relative(const std::filesystem::path& path) const;
    Location locate(const std::filesystem::path& relative, FinalLink finalLink) const;
    Location walk(const std::filesystem::path& relative, FinalLink finalLink) const;
    Location locationIn(std::vector<FileDescriptor> chain, std::string name) const;
    // The path relative to the folder of an absolute path below it.
    std::optional<std::filesystem::path> below(std::string_view absolute) const;
    FileDescriptor openFolderIfThere(const std::filesystem::path& relative) const;

    std::filesystem::path path_;
    std::filesystem::path canonicalPath_;
    FileDescriptor descriptor_;
};

}  // namespace corvane
