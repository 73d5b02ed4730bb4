#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The standard form of a file path, so that two spellings of one path compare equal: an initial
// "~" or "~user" expanded, empty and "." components dropped, ".." resolved against its parent in
// absolute paths (kept in relative ones, where the parent is unknown), no trailing slash. Nothing
// is looked up on disk; symbolic links stay as they are.
std::string standardizedPath(std::string_view path);
// Whether `path` is absolute and already in that form (every component named, none "." or "..", no
// trailing slash), so that standardizing it would change nothing.
bool isStandardizedAbsolutePath(std::string_view path);

}  // namespace corvane
