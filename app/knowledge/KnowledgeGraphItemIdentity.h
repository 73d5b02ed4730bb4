#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>

namespace pimo {

// A file or folder as its status shows it at one moment: writing the file, replacing it, or adding,
// removing or renaming an entry of the folder changes it. Two equal identities taken at different
// times mean the item was left alone in between, provided the first was trusted (see `trusted`).
struct KnowledgeGraphItemIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;

    static KnowledgeGraphItemIdentity of(const struct stat& status);

    // The coarse clock that file systems stamp items with; take it before looking at an item.
    static timespec now();
    // The identity of `status`, looked at after `before` (taken with now()): nothing when the item
    // changed in the same clock tick or later, as a change within that tick would leave the time
    // stamps as they are.
    static std::optional<KnowledgeGraphItemIdentity> trusted(const struct stat& status, const timespec& before);

    bool operator==(const KnowledgeGraphItemIdentity&) const = default;
};

}  // namespace pimo
