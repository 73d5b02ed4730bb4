#pragma once

#include <filesystem>
#include <string_view>

namespace pimo {

// A file kept only in the cloud drive is represented on disk by a placeholder in the same folder,
// named with a leading "." and the suffix ".icloud": ".report.md.icloud" stands for "report.md".

// Whether a file name is a placeholder's.
bool isICloudPlaceholderName(std::string_view name);

// The file a placeholder stands for; any other path unchanged. Only the last component is looked
// at, and the file system is not touched.
std::filesystem::path resolvedICloudPlaceholderURL(const std::filesystem::path& url);

// The placeholder that would stand for `file`.
std::filesystem::path iCloudPlaceholderURL(const std::filesystem::path& file);

}  // namespace pimo
