#include "platform/LocalCloudStatusProvider.h"

#include <sys/stat.h>

namespace pimo::platform {

std::optional<CloudItemValues> LocalCloudStatusProvider::values(const std::filesystem::path& path) const {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return CloudItemValues{};
}

}  // namespace pimo::platform
