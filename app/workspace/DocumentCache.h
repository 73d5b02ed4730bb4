#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "app/workspace/DocumentList.h"

namespace pimo {

// The documents the workspace tree has parsed, each with the modification time of the file when
// it was read, so that a listing does not read and parse an unchanged file again. Keyed by the
// document's id exactly as the listing gave it, which the entry holds already: a key costs no copy.
// Entries are replaced, never removed, and survive changes of the workspace root. Safe to use from
// several threads, which rarely wait for each other: the entries are spread over independently
// locked shards.
class DocumentCache {
public:
    // Two modification times closer than this are the same.
    static constexpr double kModificationTimeTolerance = 0.001;

    // A stored document and the modification time (seconds) of its file when it was read.
    struct Stored {
        SharedDocument document;  // null when none is stored
        double modificationTime = 0;

        // Whether the file, modified at `modificationTime` now, is unchanged since it was read.
        bool isCurrentAt(double modificationTime) const;
    };

    // What is stored for `file`, whatever its modification time.
    Stored stored(const std::filesystem::path& file) const;
    // The document stored for `file` when it was read at a modification time (seconds) within the
    // tolerance of `modificationTime`; null otherwise.
    SharedDocument document(const std::filesystem::path& file, double modificationTime) const;
    // Stores `document` (not null) under its id.
    void store(SharedDocument document, double modificationTime);

    std::size_t count() const;

private:
    // Replaced in place by a document with the same id, which keeps its key.
    struct Entry {
        mutable SharedDocument document;
        mutable double modificationTime = 0;
    };
    // Entries are found by their document's id, which they hold: no key is stored beside them.
    struct EntryKey {
        using is_transparent = void;
        static std::string_view of(std::string_view key) { return key; }
        static std::string_view of(const Entry& entry) { return entry.document->id.native(); }
        std::size_t operator()(const auto& entry) const { return std::hash<std::string_view>{}(of(entry)); }
        bool operator()(const auto& a, const auto& b) const { return of(a) == of(b); }
    };
    // Each on cache lines of its own: threads that work on different shards do not slow each other
    // down by writing to a line they share.
    struct alignas(64) Shard {
        mutable std::mutex mutex;
        std::unordered_set<Entry, EntryKey, EntryKey> entries;
    };

    Shard& shardOf(std::string_view key) const;

    mutable std::array<Shard, 64> shards_;
};

}  // namespace pimo
