#include "platform/LocalCloudStatusProvider.h"

#include "platform/FileStatus.h"

namespace pimo::platform {

std::optional<CloudItemValues> LocalCloudStatusProvider::values(const std::filesystem::path& path) const {
    if (!itemExists(path)) return std::nullopt;
    return CloudItemValues{};
}

}  // namespace pimo::platform
