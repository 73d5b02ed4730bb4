#pragma once

#include <filesystem>
#include <optional>

// Path forms that the skills library compares. Every comparison of a path against a root goes
// through these, so a check and the access it guards see the same path.
namespace corvane::paths {

// Absolute (against the current folder), with "." and ".." resolved lexically and no trailing
// separator ("/" stays "/"). Symbolic links stay; the file system is never touched.
std::filesystem::path standardized(const std::filesystem::path& path);

// The absolute path with every symbolic link resolved: the nearest existing ancestor is resolved
// on disk and the components below it, which do not exist yet, follow lexically. Nothing when the
// file system cannot resolve it (a link loop, a folder that cannot be searched).
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path);

// Whether `path` is `root` or lies below it, compared component by component, so "/x/work" does
// not contain "/x/workspace". Give both in the same form (both resolved).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace corvane::paths
