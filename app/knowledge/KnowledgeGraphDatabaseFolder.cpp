/*
 * Opens the knowledge graph's database folder, `.planner/kg` under a confined root, one component
 * at a time through openat with O_NOFOLLOW, and keeps its descriptor. The database file and its
 * -wal and -shm companions are then checked, inspected and renamed relative to that descriptor,
 * never through a link. Every failure is thrown as a KnowledgeGraphFolderError, and a link is
 * reported as a confinement error rather than by its errno.
 */
#include "app/knowledge/KnowledgeGraphDatabaseFolder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "app/knowledge/KnowledgeGraphFolderError.h"
#include "corvane/base/ConfinementError.h"
#include "platform/ConfinedFolder.h"

namespace pimo {

namespace {

[[noreturn]] void refuseLink(const std::filesystem::path& path) {
    throw KnowledgeGraphFolderError(platform::Error::of(corvane::ConfinementError::outsideRoot, path));
}

[[noreturn]] void fail(int errnoValue, const std::filesystem::path& path) {
    throw KnowledgeGraphFolderError(platform::Error::posix(errnoValue, path));
}

bool isLinkAt(int folder, const char* name) {
    struct stat info {};
    return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The folder `name` in `folder`, never through a link; made first when missing and `create` is set.
corvane::FileDescriptor openStep(int folder, const char* name, bool create, const std::filesystem::path& path) {
    // Makes two attempts: a missing folder is made after the first and opened by the second.
    // EEXIST from mkdirat covers the folder appearing in between.
    for (int attempt = 0; attempt < 2; ++attempt) {
        corvane::FileDescriptor next(::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.isOpen()) return next;
        const int error = errno;
        // O_NOFOLLOW makes a link fail the open; checking for one after the failure reports it as
        // outside the root instead of by its errno.
        if (isLinkAt(folder, name)) refuseLink(path);
        if (error != ENOENT || !create) fail(error, path);
        if (::mkdirat(folder, name, 0777) != 0 && errno != EEXIST) fail(errno, path);
    }
    fail(ENOENT, path);
}

}  // namespace

KnowledgeGraphDatabaseFolder KnowledgeGraphDatabaseFolder::open(const std::filesystem::path& root, bool create) {
    auto confined = platform::openConfinedRoot(root);
    if (!confined) throw KnowledgeGraphFolderError(confined.error());
    corvane::FileDescriptor folder;
    try {
        folder = confined.value().openItem("", O_PATH | O_DIRECTORY);
    } catch (const std::system_error& failure) {
        throw KnowledgeGraphFolderError(platform::Error::of(failure.code(), root));
    }
    // Used only to name the folder in errors.
    std::filesystem::path reached = root;
    for (const char* name : {".planner", "kg"}) {
        reached /= name;
        folder = openStep(folder.get(), name, create, reached);
    }
    return KnowledgeGraphDatabaseFolder(std::move(folder));
}

void KnowledgeGraphDatabaseFolder::refuseLinkedFile() const {
    // SQLite opens the write-ahead log and the shared memory by name beside the database: a link
    // there would lead its writes out just as one at the database would.
    const std::string file = kFileName;
    for (const std::string& name : {file, file + "-wal", file + "-shm"})
        if (isLinkAt(descriptor(), name.c_str())) refuseLink(name);
}

bool KnowledgeGraphDatabaseFolder::fileIsEmpty() const {
    // False for a missing file, a link or anything that is not a regular file.
    struct stat info {};
    return ::fstatat(descriptor(), kFileName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           info.st_size == 0;
}

std::optional<KnowledgeGraphDatabaseFolder::FileIdentity> KnowledgeGraphDatabaseFolder::fileIdentity() const {
    struct stat info {};
    // Gives the device and inode of the entry itself, since the link is not followed, and nothing
    // when the file is missing.
    if (::fstatat(descriptor(), kFileName, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return FileIdentity(info.st_dev, info.st_ino);
}

std::string KnowledgeGraphDatabaseFolder::setAside(const std::string& suffix) const {
    const std::string file = kFileName;
    for (int attempt = 1;; ++attempt) {
        const std::string kept = file + "." + suffix + (attempt > 1 ? "-" + std::to_string(attempt) : "");
        if (::renameat2(descriptor(), file.c_str(), descriptor(), kept.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST && attempt < 100) continue;
            fail(errno, file);
        }
        // The log and shared memory belong to the old file: left here, the new one would read them.
        for (const char* companion : {"-wal", "-shm"}) {
            const std::string from = file + companion;
            const std::string to = kept + companion;
            // A missing log or shared-memory file is not an error.
            if (::renameat2(descriptor(), from.c_str(), descriptor(), to.c_str(), RENAME_NOREPLACE) != 0 &&
                errno != ENOENT) {
                fail(errno, from);
            }
        }
        return kept;
    }
}

}  // namespace pimo
