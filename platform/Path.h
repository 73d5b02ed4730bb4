#pragma once

#include <filesystem>

namespace pimo::platform {

// The library's one lexical standardisation of a path (corvane::standardizedPath), for the
// application's filesystem paths: wherever two paths are compared, both go through it.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

}  // namespace pimo::platform
