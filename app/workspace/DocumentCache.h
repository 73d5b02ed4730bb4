#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/workspace/PlannerDocument.h"

namespace pimo {

// The documents the workspace tree has parsed, each with the modification time of the file when
// it was read, so that a listing does not read and parse an unchanged file again. Keyed by the
// file's path exactly as the listing gave it. Entries are replaced, never removed, and survive
// changes of the workspace root. Safe to use from several threads.
class DocumentCache {
public:
    // Two modification times closer than this are the same.
    static constexpr double kModificationTimeTolerance = 0.001;

    // The process's cache.
    static DocumentCache& shared();

    // The document stored for `file` when it was read at a modification time (seconds) within the
    // tolerance of `modificationTime`.
    std::optional<PlannerDocument> document(const std::filesystem::path& file, double modificationTime) const;
    void store(const std::filesystem::path& file, PlannerDocument document, double modificationTime);

    std::size_t count() const;

private:
    struct Entry {
        PlannerDocument document;
        double modificationTime = 0;
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace pimo
