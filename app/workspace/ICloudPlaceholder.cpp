#include "app/workspace/ICloudPlaceholder.h"

#include <string>
#include <string_view>

namespace pimo {

namespace {

constexpr std::string_view kSuffix = ".icloud";

}  // namespace

std::filesystem::path resolvedICloudPlaceholderURL(const std::filesystem::path& url) {
    const std::string name = url.filename().string();
    // At least one character of a name must remain: ".icloud" and "..icloud" stand for nothing.
    if (name.size() <= kSuffix.size() + 1 || name.front() != '.' ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return url;
    }
    return url.parent_path() / name.substr(1, name.size() - 1 - kSuffix.size());
}

std::filesystem::path iCloudPlaceholderURL(const std::filesystem::path& file) {
    return file.parent_path() / ("." + file.filename().string() + std::string(kSuffix));
}

}  // namespace pimo
