#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/workspace/DocumentList.h"

namespace pimo {

// The documents the workspace tree has parsed, each with the modification time of the file when
// it was read, so that a listing does not read and parse an unchanged file again. Keyed by the
// file's path exactly as the listing gave it. Entries are replaced, never removed, and survive
// changes of the workspace root. Safe to use from several threads, which rarely wait for each other:
// the entries are spread over independently locked shards.
class DocumentCache {
public:
    // Two modification times closer than this are the same.
    static constexpr double kModificationTimeTolerance = 0.001;

    // The document stored for `file` when it was read at a modification time (seconds) within the
    // tolerance of `modificationTime`; null otherwise.
    SharedDocument document(const std::filesystem::path& file, double modificationTime) const;
    void store(const std::filesystem::path& file, SharedDocument document, double modificationTime);

    std::size_t count() const;

private:
    struct Entry {
        SharedDocument document;
        double modificationTime = 0;
    };
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, Entry> entries;
    };

    Shard& shardOf(const std::string& key) const;

    mutable std::array<Shard, 64> shards_;
};

}  // namespace pimo
