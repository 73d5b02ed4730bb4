#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace pimo::bench {

// What any program has to do to see every file below `folder`: walk the folders and read each file
// whole, on one thread. Returns the bytes read.
std::size_t readEveryFile(const std::filesystem::path& folder);

// The same walk and reads on `threads` threads: folders are taken from a queue the threads share,
// and each file is opened by its name on its folder's descriptor. The floor of a load that uses as
// many threads. Returns the bytes read.
std::size_t readEveryFileOn(const std::filesystem::path& folder, std::size_t threads);

// The same walk on `threads` threads with one status call per file on its folder's descriptor and
// nothing read: what finding every file unchanged takes at least. Returns the files seen.
std::size_t statEveryFileOn(const std::filesystem::path& folder, std::size_t threads);

// The one-thread walk, keeping the text of every file: the least memory that holding every note takes.
std::vector<std::string> keepEveryFile(const std::filesystem::path& folder);

}  // namespace pimo::bench
