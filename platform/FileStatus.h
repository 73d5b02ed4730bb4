#pragma once

#include <filesystem>

namespace pimo::platform {

// Whether any item (file, folder, link, even a dangling link) is at `path`; links are not followed.
bool itemExists(const std::filesystem::path& path);
// Whether `path` leads to an existing item, following links.
bool fileExists(const std::filesystem::path& path);

}  // namespace pimo::platform
