#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "corvane/base/FileDescriptor.h"

namespace pimo {

// The folder ".planner/kg" of a workspace, held open for the database in it. It is reached from
// the workspace root one component at a time without following a link, and made where missing
// inside the folder already reached, so a link anywhere on the way (even one that stays inside the
// workspace) is refused and nothing is created or changed outside. Later renames or swaps of those
// folders do not move what is opened through the descriptor.
class KnowledgeGraphDatabaseFolder {
public:
    static constexpr const char* kFileName = "knowledge.sqlite";
    using FileIdentity = std::pair<dev_t, ino_t>;

    // Opens the folder of the workspace at `root`, making the missing folders when `create` is set.
    // Throws KnowledgeGraphFolderError: a link on the way, or the file system's error (also a
    // missing folder when `create` is not set).
    static KnowledgeGraphDatabaseFolder open(const std::filesystem::path& root, bool create);

    int descriptor() const { return descriptor_.get(); }

    // Throws KnowledgeGraphFolderError, naming the link, when the database file, its write-ahead
    // log or its shared memory is a link.
    void refuseLinkedFile() const;
    // Whether the database file is there and holds no byte.
    bool fileIsEmpty() const;
    // The database file's device and inode; nothing when nothing is there.
    std::optional<FileIdentity> fileIdentity() const;
    // Renames the database file, with its write-ahead log and shared memory, to a name made of the
    // file's name and `suffix` (a number added when that name is taken), never replacing anything.
    // Returns the name it got. Throws KnowledgeGraphFolderError.
    std::string setAside(const std::string& suffix) const;

private:
    explicit KnowledgeGraphDatabaseFolder(corvane::FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

    corvane::FileDescriptor descriptor_;
};

}  // namespace pimo
