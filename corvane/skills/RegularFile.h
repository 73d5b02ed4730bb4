#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whole-file reads and writes for the skills library's loaders and tools.
namespace corvane::regular_file {

// The bytes of a regular file. A folder, pipe, socket or device is refused before anything is
// read, so a reader never blocks on a pipe left where a file was expected. Throws
// std::system_error.
std::string read(const std::filesystem::path& path);

// The text of a regular file that holds valid UTF-8; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> readUtf8(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that a reader sees either the old or the new contents: the
// bytes go to a temporary file in the same folder, are flushed, and the file is renamed over the
// target. A replaced file keeps its permissions. The folder must exist. Throws std::system_error;
// the target is then untouched.
void writeAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvane::regular_file
