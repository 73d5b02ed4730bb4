#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/workspace/DocumentList.h"

namespace pimo {

// What the workspace tree listed and parsed, folder by folder, so that a listing neither reads and
// parses an unchanged Markdown file again nor lists a folder again while it is unchanged. Each folder
// is kept under its path exactly as the listing gave it, with the entries it held and, for each of its
// Markdown files, the document parsed from it and the modification time of the file when it was read.
// File systems stamp changes with a coarse clock: a folder or file changed shortly before it was
// looked at may change again within the same tick and keep its time stamps, so it is looked at
// again the next time.
// A folder's record is replaced whole when the folder is listed again, so the documents of files that
// are gone go with it; records survive changes of the workspace root. Safe to use from several
// threads, which rarely wait for each other: the records are spread over independently locked shards.
class DocumentCache {
public:
    // Two modification times closer than this are the same.
    static constexpr double kModificationTimeTolerance = 0.001;
    // How long before it was looked at an item must have last changed for any later change to stamp
    // it with another time, however coarse the file system's clock (FAT's ticks are 2 seconds).
    static constexpr double kSettlingSeconds = 2;

    // Whether an item stamped at `changed` had settled when it was looked at, at `lookedAt` (both in
    // seconds since 1970).
    static bool isSettled(double changed, double lookedAt);

    // A stored document and the modification time (seconds) of its file when it was read.
    struct Stored {
        SharedDocument document;  // null when none is stored
        double modificationTime = 0;
        // Whether the modification time had settled when the file was read (see isSettled).
        bool settled = false;

        // Whether the file, modified at `modificationTime` now, is unchanged since it was read.
        bool isCurrentAt(double modificationTime) const;
    };

    // What a folder's status said of it when it was listed: while it says the same, the folder holds
    // the same entries.
    struct FolderStamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t changedNanoseconds = 0;

        bool operator==(const FolderStamp&) const = default;
    };

    // One entry of a listed folder, hidden ones left out but for cloud placeholders.
    struct Entry {
        enum class Kind : unsigned char { folder, markdown, auxiliary, placeholder };
        std::string name;
        Kind kind = Kind::auxiliary;
    };
    using Entries = std::shared_ptr<const std::vector<Entry>>;

    // One listed folder: its entries in tree order, and what is stored for each of them (nothing for
    // other entries than Markdown files, and for files that could not be read).
    struct Folder {
        FolderStamp stamp;
        // Whether a listing with the same stamp may take `entries` as they are: not when the folder
        // changed so shortly before it was listed that a later change could leave the stamp alike.
        bool settled = false;
        Entries entries;
        std::vector<Stored> documents;  // by the index of the entry
    };

    // The record of `folder`, or null.
    std::shared_ptr<const Folder> folder(const std::string& folder) const;
    // Replaces the record of `folder`.
    void store(const std::string& folder, std::shared_ptr<const Folder> record);

    // The number of documents stored.
    std::size_t count() const;

private:
    // Each on cache lines of its own: threads that work on different shards do not slow each other
    // down by writing to a line they share.
    struct alignas(64) Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, std::shared_ptr<const Folder>> folders;
    };

    Shard& shardOf(std::string_view key) const;

    mutable std::array<Shard, 16> shards_;
};

}  // namespace pimo
