#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace pimo::bench {

// What any program has to do to see every file below `folder`: walk the folders and read each file
// whole. The floor the loading benchmarks measure against; returns the bytes read.
std::size_t readEveryFile(const std::filesystem::path& folder);

// The same walk, keeping the text of every file: the least memory that holding every note takes.
std::vector<std::string> keepEveryFile(const std::filesystem::path& folder);

}  // namespace pimo::bench
