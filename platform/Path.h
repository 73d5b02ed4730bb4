#pragma once

#include <filesystem>

namespace pimo::platform {

// The one lexical standardisation of a path, used wherever two paths are compared: a leading "~" or
// "~/" becomes the home folder, "." components go, ".." removes the component before it (and stays
// at the start of a relative path; "/.." is "/"), duplicate and trailing "/" go. Symbolic links
// are never resolved and the file system is never touched. An empty path stays empty; a relative
// path that reduces to nothing becomes ".".
std::filesystem::path standardizedPath(const std::filesystem::path& path);

}  // namespace pimo::platform
