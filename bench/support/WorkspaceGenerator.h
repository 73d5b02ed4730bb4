#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace pimo::bench {

// Writes a workspace of `noteCount` Markdown notes under `root`, the same for the same seed: a
// year of Daily notes, and plans, task lists and notes in nested area/project/topic folders, each
// with front matter, Chinese and English paragraphs, task lines with @ tags and links between
// plans. Returns the number of bytes written.
std::size_t generateWorkspace(const std::filesystem::path& root, std::size_t noteCount, std::uint32_t seed = 2025);

}  // namespace pimo::bench
