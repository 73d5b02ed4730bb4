#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// Whole-file reads and atomic writes, shared by the library's loaders and tools and by the
// application's file layer. Failures throw std::system_error carrying the errno.
namespace corvane::regular_file {

// The bytes of a regular file. A folder (EISDIR), pipe, socket or device (EINVAL) is refused
// before anything is read, so a reader never blocks on a pipe left where a file was expected. A
// file of more than `maximumBytes` is refused with EFBIG, also when it grows past the limit while
// read.
std::string read(const std::filesystem::path& path, std::size_t maximumBytes = std::numeric_limits<std::size_t>::max());
// The same for a file already open for reading at `descriptor`.
std::string readOpened(int descriptor, std::size_t maximumBytes = std::numeric_limits<std::size_t>::max());
// The same when the caller has the file's status already (`status`, from fstat of `descriptor`).
std::string readOpened(int descriptor, const struct stat& status,
                       std::size_t maximumBytes = std::numeric_limits<std::size_t>::max());
// The same into `contents`, whose storage is reused: a caller that reads many files one after the
// other allocates for the largest of them only. What `contents` holds after a failure is unspecified.
void readOpenedInto(int descriptor, const struct stat& status, std::string& contents,
                    std::size_t maximumBytes = std::numeric_limits<std::size_t>::max());

// The text of a regular file that holds valid UTF-8; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> readUtf8(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that every reader sees either the old or the new contents, never
// a mix, and a failure at any point leaves the old file as it was. The bytes go to a file without a
// name in the same folder, which is flushed to disk and only then linked in under the target's
// name, so a writer killed on the way leaves nothing behind; where the file system cannot make such
// files, a named temporary (temporary_files) is renamed over the target instead, and the ones that
// killed writers left in the folder are removed. The folder is flushed at the end. The parent
// folder must exist. A symbolic link at `path` is replaced by the file, not followed. Without
// `mode` a replaced file keeps its mode and a new file gets 0666 less the process umask.
void writeAtomically(const std::filesystem::path& path, std::string_view bytes,
                     std::optional<mode_t> mode = std::nullopt);
// The same for the file `name` in the folder open at `folder` (a descriptor, O_PATH is enough).
void writeAtomicallyIn(int folder, std::string_view name, std::string_view bytes,
                       std::optional<mode_t> mode = std::nullopt);
// The write through a named temporary alone, as on file systems without nameless files.
void writeThroughNamedTemporary(int folder, std::string_view name, std::string_view bytes,
                                std::optional<mode_t> mode = std::nullopt);

}  // namespace corvane::regular_file
