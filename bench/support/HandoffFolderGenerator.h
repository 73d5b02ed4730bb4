#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace pimo::bench {

// Writes `fileCount` handoff task files under `root`/handoff, the same for the same seed: every
// status (and none, and one that names no status), dev and coordinator profiles by kind, tags and
// file name, a few sub-folders, and Chinese and English bodies of 2 to 20 KB. Returns the bytes written.
std::size_t generateHandoffFolder(const std::filesystem::path& root, std::size_t fileCount, std::uint32_t seed = 2025);

}  // namespace pimo::bench
