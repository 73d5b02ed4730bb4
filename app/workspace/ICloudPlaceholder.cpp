#include "app/workspace/ICloudPlaceholder.h"

#include <string>
#include <string_view>

namespace pimo {

namespace {

constexpr std::string_view kSuffix = ".icloud";

}  // namespace

bool isICloudPlaceholderName(std::string_view name) {
    // At least one character of a name must remain: ".icloud" and "..icloud" stand for nothing.
    return name.size() > kSuffix.size() + 1 && name.front() == '.' &&
           name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

std::filesystem::path resolvedICloudPlaceholderURL(const std::filesystem::path& url) {
    // The name is read off the text: taking every path apart into components would cost more than the
    // check, and almost no path is a placeholder.
    const std::string_view path = url.native();
    const std::string_view name = path.substr(path.rfind('/') + 1);
    if (!isICloudPlaceholderName(name)) return url;
    return url.parent_path() / name.substr(1, name.size() - 1 - kSuffix.size());
}

std::filesystem::path iCloudPlaceholderURL(const std::filesystem::path& file) {
    return file.parent_path() / ("." + file.filename().string() + std::string(kSuffix));
}

}  // namespace pimo
